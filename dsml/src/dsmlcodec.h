// The encodings inside the effective-privileges exchange: base64 text and
// the BER values of the request and the response.
#ifndef DSML_SRC_DSMLCODEC_H
#define DSML_SRC_DSMLCODEC_H

#include <string>

namespace dsml {

std::string Base64Encode(const std::string& bytes);
// False for characters outside the alphabet or a bad length; white space is
// skipped.
bool Base64Decode(const std::string& text, std::string* bytes);

// Three OCTET STRINGs in a row (DER), with no SEQUENCE around them.
bool BerEncodeOctetStrings(const std::string& a, const std::string& b, const std::string& c,
                           std::string* ber);
// One INTEGER at the start of `ber`.
bool BerDecodeInteger(const std::string& ber, int* value);

}  // namespace dsml

#endif
