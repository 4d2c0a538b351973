// The account map behind qumGetUserFDNfromUID.
#ifndef QUM_USERMAP_H
#define QUM_USERMAP_H

#include <string>

namespace qum {

// RFC 4514 escaping of a text that becomes one attribute value of an RDN.
std::string EscapeRdnValue(const std::string& value);

// The DN of `user` after the map text `map` (its lines as described in
// qum_misc.h); false when no line applies.
bool MapUser(const std::string& map, const std::string& user, std::string* dn);

}  // namespace qum

#endif
