// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// Bytes to hexadecimal text and back.
#include <string.h>

#include "zub/zuberror.h"
#include "zubeng/directory.h"

namespace {

// Gives lowercase letters, so encoded text is always lowercase.
constexpr char HexDigit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10); }

// The two digits of n in memory order (little-endian word: high digit first).
constexpr uint16_t HexPair(unsigned n) {
  // For n = 0xA7 the low byte holds 'a' and the high byte holds '7'. Copying the word on a
  // little-endian machine therefore writes "a7".
  return static_cast<uint16_t>(static_cast<unsigned char>(HexDigit(n >> 4)) |
                               static_cast<unsigned char>(HexDigit(n & 15)) << 8);
}

// Accepts both letter cases. The value 255 marks a character that is not a hex digit, and the
// decoder tests for it.
constexpr unsigned char DigitValue(unsigned c) {
  return c >= '0' && c <= '9'   ? static_cast<unsigned char>(c - '0')
         : c >= 'A' && c <= 'F' ? static_cast<unsigned char>(c - 'A' + 10)
         : c >= 'a' && c <= 'f' ? static_cast<unsigned char>(c - 'a' + 10)
                                : 255;
}

// HexPair's byte order only yields the digits in reading order on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the hex table is laid out little-endian");

}  // namespace

// Applies F to 0 through 255 in order, so each table index equals the byte value it describes.
#define ZUB_HEX16(F, b)                                                                        \
  F(b + 0), F(b + 1), F(b + 2), F(b + 3), F(b + 4), F(b + 5), F(b + 6), F(b + 7), F(b + 8),    \
      F(b + 9), F(b + 10), F(b + 11), F(b + 12), F(b + 13), F(b + 14), F(b + 15)
#define ZUB_HEX256(F)                                                                          \
  ZUB_HEX16(F, 0), ZUB_HEX16(F, 16), ZUB_HEX16(F, 32), ZUB_HEX16(F, 48), ZUB_HEX16(F, 64),     \
      ZUB_HEX16(F, 80), ZUB_HEX16(F, 96), ZUB_HEX16(F, 112), ZUB_HEX16(F, 128),                \
      ZUB_HEX16(F, 144), ZUB_HEX16(F, 160), ZUB_HEX16(F, 176), ZUB_HEX16(F, 192),              \
      ZUB_HEX16(F, 208), ZUB_HEX16(F, 224), ZUB_HEX16(F, 240)

const uint16_t g_wBinToHexTable[256] = {ZUB_HEX256(HexPair)};
const unsigned char g_chHexToBinTable[256] = {ZUB_HEX256(DigitValue)};

#undef ZUB_HEX256
#undef ZUB_HEX16

// *textLength is the buffer's capacity on entry and the count of characters written on return. No
// terminating NUL is added. Comparing against half the capacity avoids overflowing 2 * length, so
// a capacity of 7 takes at most 3 bytes. An empty input with null pointers succeeds and sets the
// count to 0.
uint32_t ZUBLIB_BinToHex(const unsigned char* data, unsigned long length, char* text,
                         unsigned long* textLength) {
  if (!textLength || (length && (!data || !text))) return ERR_INVALID_PARAMETER;
  if (length > *textLength / 2) return ERR_BUFFER_TOO_SMALL;
  for (unsigned long i = 0; i < length; ++i) memcpy(text + 2 * i, &g_wBinToHexTable[data[i]], 2);
  *textLength = 2 * length;
  return ERR_SUCCESS;
}

uint32_t ZUBLIB_HexToBin(const char* text, unsigned long length, unsigned char* data,
                         unsigned long* dataLength) {
  if (!dataLength || (length && (!text || !data))) return ERR_INVALID_PARAMETER;
  // Text that is not whole pairs of digits is refused before anything is
  // written, instead of turning into bytes that were never encoded.
  if (length % 2) return ERR_INVALID_PARAMETER;
  if (*dataLength < length / 2) return ERR_BUFFER_TOO_SMALL;
  // Every character is checked before the output is touched, so a bad digit leaves data unchanged.
  for (unsigned long i = 0; i < length; ++i)
    if (g_chHexToBinTable[static_cast<unsigned char>(text[i])] == 255) return ERR_INVALID_PARAMETER;
  // Each pair is high digit then low digit: "1F" gives 0x1F.
  for (unsigned long i = 0; i < length / 2; ++i)
    data[i] = static_cast<unsigned char>(g_chHexToBinTable[static_cast<unsigned char>(text[2 * i])] << 4 |
                                         g_chHexToBinTable[static_cast<unsigned char>(text[2 * i + 1])]);
  *dataLength = length / 2;
  return ERR_SUCCESS;
}
