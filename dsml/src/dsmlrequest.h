// The four DSML v2 batch request documents. Every DN, name and value is
// escaped on its way in (see dsmlxml.h); a plain value goes in unchanged.
#ifndef DSML_SRC_DSMLREQUEST_H
#define DSML_SRC_DSMLREQUEST_H

#include <string>

#include "dsml/dsmlentry.h"
#include "dsml/dsmlstring.h"

namespace dsml {

// Read and search documents must fit the system's 1024-byte request buffer
// (with its NUL): a longer one is not sent.
const size_t kMaxSearchDocument = 1023;

bool BuildReadRequest(const CDsmlString& dn, std::string* doc);
bool BuildSearchRequest(const CDsmlString& base, const CDsmlString& objectClass, std::string* doc);
// False for an operation other than add, delete or replace.
bool BuildModifyRequest(const CDsmlString& dn, const CDsmlModification* mods, unsigned long count,
                        std::string* doc);
bool BuildEffectivePrivilegesRequest(const CDsmlString& entry, const CDsmlString& trustee,
                                     const CDsmlString& attribute, std::string* doc);

}  // namespace dsml

#endif
