// Base64 of the codec class: the standard alphabet, '=' padding, no line
// breaks. Decoding works group by group and keeps what it decoded even when
// it reports a fault (see the header).
#include <cstdio>
#include <new>

#include "zub/zubcodec.h"

namespace {

// Indexed by a 6-bit value (0..63) to give its output character.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr unsigned char kBad = 0xFF;

// Built at compile time: every byte outside the alphabet, '=' included, maps to kBad, whose top
// two bits are set, while valid values 0..63 have both clear.
struct DecodeTable {
  unsigned char value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kBad;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
  }
};
constexpr DecodeTable kDecode;

}  // namespace

CBase64Codec::CBase64Codec() : m_pData(nullptr), m_nDataLength(0) {}

CBase64Codec::~CBase64Codec() { FreeData(); }

// Frees the buffer held so far and takes ownership of data; Encode, Decode and FreeData all
// replace their result through here.
void CBase64Codec::Adopt(unsigned char* data, unsigned long length) {
  delete[] m_pData;
  m_pData = data;
  m_nDataLength = length;
}

bool CBase64Codec::Encode(const unsigned char* data, unsigned long length) {
  if (!data || length == 0) return false;
  const unsigned long groups = length / 3;
  unsigned char* out = nullptr;
  // Four bytes per group, four more for a one- or two-byte remainder, and one for the NUL; the
  // guard keeps groups * 4 + 5 from wrapping. For 5 input bytes: groups 1, buffer 9, output 8
  // characters.
  if (groups < (~0UL - 5) / 4) out = new (std::nothrow) unsigned char[groups * 4 + 5];
  if (!out) {
    std::printf("ZUB: CBase64Codec::Encode: Out of memory\n");
    return false;
  }
  unsigned char* o = out;
  const unsigned char* p = data;
  for (unsigned long g = 0; g < groups; ++g, p += 3, o += 4) {
    const unsigned v = (unsigned(p[0]) << 16) | (unsigned(p[1]) << 8) | p[2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  // A remainder of 1 gives two characters and "==", a remainder of 2 gives three and "=".
  switch (length - groups * 3) {
    case 1:
      o[0] = kAlphabet[p[0] >> 2];
      o[1] = kAlphabet[(p[0] & 3) << 4];
      o[2] = '=';
      o[3] = '=';
      o += 4;
      break;
    case 2:
      o[0] = kAlphabet[p[0] >> 2];
      o[1] = kAlphabet[((p[0] & 3) << 4) | (p[1] >> 4)];
      o[2] = kAlphabet[(p[1] & 15) << 2];
      o[3] = '=';
      o += 4;
      break;
  }
  *o = '\0';
  // The stored length leaves out the NUL.
  Adopt(out, static_cast<unsigned long>(o - out));
  return true;
}

bool CBase64Codec::Decode(const unsigned char* text, unsigned long length) {
  if (!text || length == 0) return false;
  const unsigned long groups = length / 4;
  // Only whole four-byte groups are read; trailing bytes beyond them are ignored and only make the
  // result false through clean below.
  unsigned char* out = new (std::nothrow) unsigned char[groups * 3 + 1];
  if (!out) {
    std::printf("ZUB: CBase64Codec::Decode: Out of memory\n");
    return false;
  }
  bool clean = length % 4 == 0;
  unsigned char* o = out;
  const unsigned char* p = text;
  for (unsigned long g = 0; g < groups; ++g, p += 4) {
    const unsigned a = kDecode.value[p[0]], b = kDecode.value[p[1]];
    const unsigned c = kDecode.value[p[2]], d = kDecode.value[p[3]];
    // Because of kBad's top bits, one test rejects the group if any of the four bytes lies outside
    // the alphabet.
    if (((a | b | c | d) & 0xC0) == 0) {  // all four in the alphabet: the common case
      const unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
      o[0] = static_cast<unsigned char>(v >> 16);
      o[1] = static_cast<unsigned char>(v >> 8);
      o[2] = static_cast<unsigned char>(v);
      o += 3;
      continue;
    }
    // Padding ends only its own group; anything else outside the alphabet
    // ends the decoding.
    if (a == kBad || b == kBad) {
      clean = false;
      break;
    }
    // "xx==" yields one byte and "xxx=" two; decoding then goes on, so "QQ==QUJD" yields "AABC"
    // and returns true.
    if (p[2] == '=') {
      if (p[3] != '=') {
        clean = false;
        break;
      }
      *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
    } else if (p[3] == '=') {
      if (c == kBad) {
        clean = false;
        break;
      }
      *o++ = static_cast<unsigned char>((a << 2) | (b >> 4));
      *o++ = static_cast<unsigned char>((b << 4) | (c >> 2));
    } else {
      clean = false;
      break;
    }
  }
  *o = '\0';
  // The decoded bytes are kept even when false is returned.
  Adopt(out, static_cast<unsigned long>(o - out));
  return clean;
}

// Forgets the buffer without freeing it; the caller then owns it and must release it with
// FreeData(buffer), which matches the new[] used here.
void CBase64Codec::ReleaseOwnership() {
  m_pData = nullptr;
  m_nDataLength = 0;
}

void CBase64Codec::FreeData(unsigned char* buffer) { delete[] buffer; }

void CBase64Codec::FreeData() { Adopt(nullptr, 0); }
