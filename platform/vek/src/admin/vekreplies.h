// Reply documents of the cluster services' control files, built from the
// simulator's state.
#pragma once

#include <string>

#include "vekstate.h"

namespace vekadmin {

std::string XmlEscape(const std::string& text);

// "<vekReply>" with the group, the verb's element holding `payload`, and
// the result; the verb's element is left out on failure.
std::string ReplyDocument(const std::string& group, const std::string& verb, int code,
                          const std::string& description, const std::string& payload);

// The payload of a verb of a group; false for a verb the group does not know.
bool VerbPayload(const std::string& group, const std::string& verb,
                 const vekstate::XCluster& cluster, std::string* payload);

}  // namespace vekadmin
