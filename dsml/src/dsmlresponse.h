// Reading the DSML v2 batch responses of the four requests. Each succeeds
// only when the response's resultCode carries code="0".
#ifndef DSML_SRC_DSMLRESPONSE_H
#define DSML_SRC_DSMLRESPONSE_H

#include <string>
#include <vector>

#include "dsml/dsmlentry.h"

namespace dsml {

// The first searchResultEntry (when it has a dn) becomes *entry, also when
// the result code is not 0.
bool ParseReadResponse(const std::string& response, CDsmlEntry* entry);
// Every searchResultEntry with a dn is appended, in document order.
bool ParseSearchResponse(const std::string& response, std::vector<CDsmlEntry>* entries);
bool ParseModifyResponse(const std::string& response);
// The BER INTEGER inside the base64 text of the response element.
bool ParsePrivilegesResponse(const std::string& response, int* privileges);

}  // namespace dsml

#endif
