#include "dsmlcodec.h"

#include <lber.h>

namespace dsml {
namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string Base64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool Base64Decode(const std::string& text, std::string* bytes) {
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  size_t pad = 0, count = 0;
  for (unsigned char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    ++count;
    if (c == '=') {
      ++pad;
      continue;
    }
    int s = Sextet(c);
    if (s < 0 || pad) return false;  // nothing may follow the padding
    acc = (acc << 6) | static_cast<unsigned>(s);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (count % 4 != 0 || pad > 2) return false;
  bytes->swap(out);
  return true;
}

bool BerEncodeOctetStrings(const std::string& a, const std::string& b, const std::string& c,
                           std::string* ber) {
  BerElement* e = ber_alloc_t(LBER_USE_DER);
  if (!e) return false;
  bool ok = ber_printf(e, "ooo", a.data(), static_cast<ber_len_t>(a.size()), b.data(),
                       static_cast<ber_len_t>(b.size()), c.data(), static_cast<ber_len_t>(c.size())) != -1;
  struct berval flat = {0, nullptr};
  if (ok) ok = ber_flatten2(e, &flat, 0) == 0;
  if (ok) ber->assign(flat.bv_val, flat.bv_len);
  ber_free(e, 1);
  return ok;
}

bool BerDecodeInteger(const std::string& ber, int* value) {
  // The decoder reads any tag as a number; only an INTEGER is one.
  if (ber.empty() || static_cast<unsigned char>(ber[0]) != LBER_INTEGER) return false;
  struct berval bv;
  bv.bv_len = ber.size();
  bv.bv_val = const_cast<char*>(ber.data());
  BerElement* e = ber_init(&bv);
  if (!e) return false;
  ber_int_t n = 0;
  bool ok = ber_scanf(e, "i", &n) != LBER_ERROR;
  ber_free(e, 1);
  if (ok) *value = n;
  return ok;
}

}  // namespace dsml
