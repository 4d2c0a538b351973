/*
 * Wraps the zub base64 and BER codecs behind std::string helpers for the effective-privileges
 * exchange: base64 for the text that DSML carries, and BER for the request's three octet strings
 * and the integer in the response. Each helper makes its own codec object, so calls share no
 * state.
 */
#include "dsmlcodec.h"

#include <lber.h>

#include "zub/zubcodec.h"

namespace dsml {

std::string Base64Encode(const std::string& bytes) {
  CBase64Codec codec;
  // An empty input returns the empty string without calling the codec, and an encoder failure also
  // returns an empty string.
  if (bytes.empty() || !codec.Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()))
    return std::string();
  return std::string(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength());
}

bool Base64Decode(const std::string& text, std::string* bytes) {
  // XML may break base64 text anywhere with white space.
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') compact += c;
  // Text made only of white space decodes to no bytes and counts as success.
  if (compact.empty()) {
    bytes->clear();
    return true;
  }
  CBase64Codec codec;
  if (!codec.Decode(reinterpret_cast<const unsigned char*>(compact.data()), compact.size())) return false;
  bytes->assign(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength());
  return true;
}

bool BerEncodeOctetStrings(const std::string& a, const std::string& b, const std::string& c,
                           std::string* ber) {
  CBerEncode encoder;
  if (!encoder.Init()) return false;
  // Values are written in argument order. The first encoder failure returns false and leaves `ber`
  // unchanged.
  for (const std::string* s : {&a, &b, &c}) {
    struct berval value;
    value.bv_len = s->size();
    value.bv_val = const_cast<char*>(s->data());
    if (!encoder.Encode('O', &value)) return false;
  }
  const char* flat = encoder.GetOctetString();
  if (!flat) return false;
  ber->assign(flat, encoder.GetOctetStringLength());
  return true;
}

bool BerDecodeInteger(const std::string& ber, int* value) {
  // The decoder reads any tag as a number; only an INTEGER is one.
  if (ber.empty() || static_cast<unsigned char>(ber[0]) != LBER_INTEGER) return false;
  CBerDecode decoder;
  ber_int_t n = 0;
  // `value` is written only after the tag check, the decoder setup and the decode have all
  // succeeded.
  if (!decoder.Init(ber.data(), ber.size()) || !decoder.Decode('i', &n)) return false;
  *value = n;
  return true;
}

}  // namespace dsml
