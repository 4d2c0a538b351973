/*
 * Checks the Base64 codec and the BER encoder and decoder, whose values use the lber types,
 * against fixed byte patterns. Each test feeds known input, compares the bytes or text produced,
 * and also checks what a refused or failing call leaves behind. The Base64 tests cover padding,
 * the full byte range, where decoding stops on bad input and the hand-over of the result buffer.
 * The BER tests cover octet strings written one after another, a closed sequence, and refused
 * formats.
 */
#include <gtest/gtest.h>
#include <lber.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zub/zubcodec.h"

namespace {

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Copies GetDataLength bytes rather than reading up to a NUL, so decoded results that hold zero
// bytes compare whole.
std::string Result(const CBase64Codec& codec) {
  return std::string(reinterpret_cast<const char*>(codec.GetData()), codec.GetDataLength());
}

TEST(Base64, Encodes) {
  std::string all;
  // Every byte value in order; substr(250) takes 0xfa to 0xff, whose encoding "+vv8/f7/" uses both
  // '+' and '/'.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"abc", "YWJj"},
      {"ab", "YWI="},
      {"a", "YQ=="},
      {"abcd", "YWJjZA=="},
      {std::string("\0\xff\xfe", 3), "AP/+"},
      {all.substr(250), "+vv8/f7/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CBase64Codec codec;
    ASSERT_TRUE(codec.Encode(Bytes(c.bytes), c.bytes.size()));
    EXPECT_EQ(Result(codec), c.text);
    // The encoder leaves a NUL after the text, one past the length it reports.
    EXPECT_EQ(codec.GetData()[codec.GetDataLength()], '\0');
  }
  // Every byte value survives the round trip.
  CBase64Codec enc, dec;
  ASSERT_TRUE(enc.Encode(Bytes(all), all.size()));
  ASSERT_TRUE(dec.Decode(enc.GetData(), enc.GetDataLength()));
  EXPECT_EQ(Result(dec), all);
}

TEST(Base64, Decodes) {
  struct Case {
    const char* text;
    bool ok;
    std::string bytes;
  } cases[] = {
      {"YWJj", true, "abc"},
      {"YWI=", true, "ab"},
      {"YQ==", true, "a"},
      {"AP/+", true, std::string("\0\xff\xfe", 3)},
      // a tail of fewer than four characters is not read
      {"YWJjZA", false, "abc"},
      {"YW", false, ""},
      // padding ends only its own group
      {"YQ==YWJj", true, "aabc"},
      // a character outside the alphabet ends the decoding after its group
      {"Y!Jj" "YWJj", false, ""},
      {"YWJj" "YW!j", false, "abc"},
      {"YWJj" "Y=Jj", false, "abc"},
      {"YWJj" "YQ=x", false, "abc"},
      {"YWJj\nYWJj", false, "abc"},
  };
  // Each case checks the return value and the bytes held: a failed decode still keeps the groups
  // decoded before the fault.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CBase64Codec codec;
    std::string text = c.text;
    // The length is text.size(), so the embedded line feed is handed to Decode and counts as a
    // character outside the alphabet.
    EXPECT_EQ(codec.Decode(Bytes(text), text.size()), c.ok);
    EXPECT_EQ(Result(codec), c.bytes);
  }
}

TEST(Base64, OwnershipAndFailuresKeepTheResult) {
  CBase64Codec codec;
  EXPECT_EQ(codec.GetData(), nullptr);
  EXPECT_EQ(codec.GetDataLength(), 0u);
  ASSERT_TRUE(codec.Encode(Bytes("abc"), 3));
  // Bad arguments leave the last result.
  EXPECT_FALSE(codec.Encode(nullptr, 3));
  // A zero length is refused like a null pointer; it does not yield an empty result.
  EXPECT_FALSE(codec.Encode(Bytes("abc"), 0));
  EXPECT_FALSE(codec.Decode(nullptr, 4));
  EXPECT_EQ(Result(codec), "YWJj");

  // After ReleaseOwnership the caller holds the buffer and frees it with FreeData(pointer).
  unsigned char* owned = const_cast<unsigned char*>(codec.GetData());
  codec.ReleaseOwnership();
  EXPECT_EQ(codec.GetData(), nullptr);
  EXPECT_EQ(codec.GetDataLength(), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(owned)), "YWJj");
  codec.FreeData(owned);  // the leak checker sees whether both ends agree
  codec.FreeData(nullptr);

  ASSERT_TRUE(codec.Decode(Bytes("YWJj"), 4));
  codec.FreeData();
  EXPECT_EQ(codec.GetData(), nullptr);
}

std::string Hex(const char* data, unsigned long length) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned long i = 0; i < length; ++i) {
    // The high half goes through unsigned char, so bytes above 0x7f give a digit index from 0 to
    // 15.
    out += digits[static_cast<unsigned char>(data[i]) >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

TEST(Ber, EncodesAndDecodesOctetStringsInARow) {
  CBerEncode enc;
  EXPECT_EQ(enc.GetOctetString(), nullptr);  // nothing started
  EXPECT_EQ(enc.GetOctetStringLength(), 0u);
  // Before Init nothing is held, so Encode and Flatten fail.
  EXPECT_FALSE(enc.Encode('s', "x"));
  EXPECT_FALSE(enc.Flatten());

  // The effective-privileges request value: three strings, no sequence.
  ASSERT_TRUE(enc.Init());
  ASSERT_TRUE(enc.Encode('s', "cn=a"));
  ASSERT_TRUE(enc.Encode('s', "cn=b,o=x"));
  ASSERT_TRUE(enc.Encode('s', ""));
  ASSERT_NE(enc.GetOctetString(), nullptr);
  // Each string comes out as tag 0x04, a length byte and the text, with no enclosing sequence, so
  // GetOctetString returns the bytes without a Flatten.
  EXPECT_EQ(Hex(enc.GetOctetString(), enc.GetOctetStringLength()),
            "0404636e3d610408636e3d622c6f3d780400");

  CBerDecode dec;
  EXPECT_FALSE(dec.Decode('a', nullptr));  // nothing started
  ASSERT_TRUE(dec.Init(enc.GetOctetString(), enc.GetOctetStringLength()));
  // 'm' points into the element, so nothing is left to release here.
  for (const char* expect : {"cn=a", "cn=b,o=x", ""}) {
    berval text{};
    // The decoded berval is read only while the decoder and its input live.
    ASSERT_TRUE(dec.Decode('m', &text));
    EXPECT_EQ(std::string(text.bv_val, text.bv_len), expect);
  }
  berval more{};
  EXPECT_FALSE(dec.Decode('m', &more));  // nothing left

  // No bytes at all: refused, and a decode afterwards fails cleanly.
  for (const char* data : {"", static_cast<const char*>(nullptr)}) {
    // Both an empty text and a null pointer with length 0 are refused.
    EXPECT_FALSE(dec.Init(data, 0));
    ber_int_t number = 0;
    EXPECT_FALSE(dec.Decode('i', &number));
    EXPECT_FALSE(dec.Decode('{', nullptr));
  }
}

TEST(Ber, SequencesIntegersAndFormats) {
  CBerEncode enc;
  ASSERT_TRUE(enc.Init());
  ASSERT_TRUE(enc.Encode('{', nullptr));
  // Integers and booleans travel in the pointer argument itself, not behind it.
  ASSERT_TRUE(enc.Encode('i', reinterpret_cast<const void*>(static_cast<intptr_t>(300))));
  ASSERT_TRUE(enc.Encode('b', reinterpret_cast<const void*>(static_cast<intptr_t>(1))));
  ASSERT_TRUE(enc.Encode('s', "v"));
  ASSERT_TRUE(enc.Encode('}', nullptr));
  EXPECT_FALSE(enc.Encode('o', "v"));  // needs a length as well
  EXPECT_FALSE(enc.Encode('?', nullptr));
  ASSERT_TRUE(enc.Flatten());
  // 0x30 0x0a opens a sequence of ten bytes: 02 02 01 2c is 300, 01 01 ff is true, 04 01 76 is
  // "v"; Flatten succeeds only after '}' has closed the sequence.
  EXPECT_EQ(Hex(enc.GetOctetString(), enc.GetOctetStringLength()), "300a0202012c0101ff040176");

  // Init starts over and releases what was held.
  ASSERT_TRUE(enc.Init());
  ASSERT_TRUE(enc.Encode('n', nullptr));
  EXPECT_EQ(Hex(enc.GetOctetString(), enc.GetOctetStringLength()), "0500");

  // The same bytes as the encoding checked above.
  const std::string value = "\x30\x0a\x02\x02\x01\x2c\x01\x01\xff\x04\x01\x76";
  CBerDecode dec;
  ASSERT_TRUE(dec.Init(value.data(), value.size()));
  ber_int_t number = 0, flag = 0;
  berval text{};
  ASSERT_TRUE(dec.Decode('{', nullptr));
  ASSERT_TRUE(dec.Decode('i', &number));
  ASSERT_TRUE(dec.Decode('b', &flag));
  ASSERT_TRUE(dec.Decode('m', &text));
  EXPECT_EQ(number, 300);
  EXPECT_NE(flag, 0);
  EXPECT_EQ(std::string(text.bv_val, text.bv_len), "v");
  ASSERT_TRUE(dec.Decode('}', nullptr));

  // Formats with two outputs are refused; a mismatched tag fails.
  ASSERT_TRUE(dec.Init(value.data(), value.size()));
  char buffer[8];
  EXPECT_FALSE(dec.Decode('s', buffer));
  // The refused 's' read nothing, so the next element is still the sequence (0x30), which does not
  // match an integer.
  EXPECT_FALSE(dec.Decode('i', &number));
  dec.Free();
  // After Free the decoder holds no input, and any decode fails.
  EXPECT_FALSE(dec.Decode('{', nullptr));
}

}  // namespace
