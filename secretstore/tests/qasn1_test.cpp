// The BER template codec: measuring, comparing, encoding and decoding single
// elements and template-driven constructed elements, with malformed input
// kept in buffers of its exact length so that any stray read shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "secretstore/qasn1.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes a by value so it can append b and return the joined bytes.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An exact-size heap copy (no spare capacity past the end).
Bytes Exact(const Bytes& b) {
  return Bytes(b.begin(), b.end());
}

// The codec takes int32_t lengths.
int32_t Len(const Bytes& b) {
  return static_cast<int32_t>(b.size());
}

}  // namespace

// lengthBER returns the whole element's size (identifier, length octets and contents), or 0 when
// the element does not decode. For 04 81 80 the one long-form length octet is 0x80 = 128, so the
// size is 1+2+128 = 131. For 30 80 02 01 05 00 00 it is 2, plus the 3-byte INTEGER, plus 2
// end-of-contents octets, = 7. For 1f 81 00 01 aa it is a three-octet identifier, a length of 1
// and one contents octet, = 5.
TEST(Qasn1Test, MeasuringElements) {
  struct Case {
    const char* what;
    Bytes input;
    uint32_t length;  // 0: does not decode
  } cases[] = {
      {"octet string", {0x04, 0x03, 0x61, 0x62, 0x63}, 5},
      {"long form 0x81 0x80", Concat({0x04, 0x81, 0x80}, Bytes(128, 0x55)), 131},
      {"bit string", {0x03, 0x02, 0x00, 0xff}, 4},
      {"indefinite", {0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00}, 7},
      {"nested indefinite", {0x30, 0x80, 0x30, 0x80, 0x00, 0x00, 0x00, 0x00}, 8},
      {"high tag number", {0x1f, 0x81, 0x00, 0x01, 0xaa}, 5},
      {"trailing bytes ignored", {0x05, 0x00, 0xee}, 2},
      {"bit string without its initial octet", {0x03, 0x00}, 0},
      {"bit string with 8 unused bits", {0x03, 0x01, 0x08}, 0},
      {"length of five octets", {0x04, 0x85, 0x00, 0x00, 0x00, 0x00, 0x01, 0xaa}, 0},
      {"reserved length octet", {0x04, 0xff}, 0},
      {"length beyond the input", {0x04, 0x84, 0xff, 0xff, 0xff, 0xff, 0x00}, 0},
      {"contents cut short", {0x04, 0x03, 0x61, 0x62}, 0},
      {"no end of contents", {0x30, 0x80, 0x02, 0x01, 0x05}, 0},
      {"half an end of contents", {0x30, 0x80, 0x02, 0x01, 0x05, 0x00}, 0},
      {"nested element beyond the input", {0x30, 0x80, 0x04, 0x05, 0x00, 0x00}, 0},
      {"indefinite primitive", {0x04, 0x80, 0x00, 0x00}, 0},
      {"high tag without its octets", {0x1f}, 0},
      {"high tag with leading zero bits", {0x1f, 0x80, 0x01, 0x00}, 0},
      {"tag number too large", {0x1f, 0x8f, 0xff, 0xff, 0xff, 0x7f, 0x00}, 0},
      {"identifier only", {0x04}, 0},
      {"nothing", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes input = Exact(c.input);
    // Empty input goes in as a null pointer with length 0 and must give 0.
    EXPECT_EQ(c.length, QASN1_lengthBER(input.empty() ? nullptr : input.data(), Len(input)));
    if (c.length) {
      // Every shorter prefix fails without reading past it.
      for (size_t n = 0; n < c.length; ++n) {
        // Each prefix is its own exact vector, so any read past n lands outside its allocation.
        Bytes cut(input.begin(), input.begin() + static_cast<long>(n));
        EXPECT_EQ(0u, QASN1_lengthBER(cut.data(), Len(cut))) << n;
      }
      // computeLengthBER takes no input length, so it is tried only on complete, well-formed
      // elements.
      EXPECT_EQ(c.length, QASN1_computeLengthBER(input.data()));
    }
  }
}

TEST(Qasn1Test, ContentsOfSingleElements) {
  Bytes bits = Exact({0x03, 0x02, 0x00, 0xff});
  QASN1_ELEMENT e;
  // For a BIT STRING the contents start after the unused-bits octet. 03 02 00 ff leaves one
  // contents octet, 0xff, while getLength still reports the whole 4-byte element.
  ASSERT_EQ(0, QASN1_I_decode(bits.data(), Len(bits), &e));
  EXPECT_EQ(1u, QASN1_I_numberOfContentsOctets(&e));
  EXPECT_EQ(0xff, e.contents[0]);
  EXPECT_EQ(4u, QASN1_I_getLength(&e));
  // Decoding nothing is expected to return 0 and leave an element of length 0.
  EXPECT_EQ(0, QASN1_I_decode(nullptr, 0, &e));
  EXPECT_EQ(0u, QASN1_I_getLength(&e));

  Bytes text = Exact({0x04, 0x03, 0x61, 0x62, 0x63});
  uint8_t buffer[3];
  QASN1_FIELD field{buffer, 3};
  // The 3-byte buffer fits the contents, so they are copied.
  ASSERT_EQ(0, QASN1_decodeBERLen(text.data(), Len(text), &field));
  EXPECT_EQ(3u, field.length);
  EXPECT_EQ(0, std::memcmp(buffer, "abc", 3));
  uint8_t small[2] = {'.', '.'};
  QASN1_FIELD tooSmall{small, 2};
  // QASN1_decodeBER reads no input length. With capacity 2 it still returns 0 but reports the
  // needed 3 in length and copies nothing, so a caller spots a short buffer by length exceeding
  // what it gave.
  ASSERT_EQ(0, QASN1_decodeBER(text.data(), &tooSmall));
  EXPECT_EQ(3u, tooSmall.length);
  EXPECT_EQ('.', small[0]) << "nothing copied into a short buffer";
  Bytes broken = Exact({0x04, 0x05, 0x61});
  // The length octet claims 5 contents octets where only 1 follows, so the result is -1.
  EXPECT_EQ(-1, QASN1_decodeBERLen(broken.data(), Len(broken), &field));
}

TEST(Qasn1Test, ComparingElements) {
  struct Case {
    Bytes a, b;
    // 0 means equal, 1 that tag, length or contents differ, and -1 that an element does not
    // decode. Bytes after an element are ignored, as in the first case.
    int32_t result;
  } cases[] = {
      {{0x04, 0x01, 0x61}, {0x04, 0x01, 0x61, 0x99}, 0},
      {{0x04, 0x01, 0x61}, {0x04, 0x01, 0x62}, 1},
      {{0x04, 0x01, 0x61}, {0x0c, 0x01, 0x61}, 1},
      {{0x04, 0x01, 0x61}, {0x04, 0x02, 0x61, 0x61}, 1},
      {{0x04, 0x01, 0x61}, {0x04, 0x02, 0x61}, -1},
  };
  for (const Case& c : cases) {
    Bytes a = Exact(c.a), b = Exact(c.b);
    EXPECT_EQ(c.result, QASN1_compareBERLen(a.data(), Len(a), b.data(), Len(b)));
  }
  const uint8_t x[] = {0x02, 0x01, 0x07}, y[] = {0x02, 0x01, 0x07};
  // compareBER reads no lengths, so it is given only complete elements.
  EXPECT_EQ(0, QASN1_compareBER(x, y));
}

TEST(Qasn1Test, EncodingSingleElements) {
  struct Case {
    // Up to 127 the length fits in one octet. Above that, 0x81 to 0x83 gives the count of length
    // octets that follow: 70000 = 0x011170 needs three, so the head is 04 83 01 11 70.
    uint32_t contents;
    Bytes head;
  } cases[] = {
      {0, {0x04, 0x00}},
      {0x7f, {0x04, 0x7f}},
      {128, {0x04, 0x81, 0x80}},
      {255, {0x04, 0x81, 0xff}},
      {256, {0x04, 0x82, 0x01, 0x00}},
      {70000, {0x04, 0x83, 0x01, 0x11, 0x70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.contents);
    Bytes contents(c.contents, 0x5a);
    QASN1_FIELD field{contents.data(), c.contents};
    uint32_t size = 0;
    // A null output buffer only asks for the size.
    ASSERT_EQ(0, QASN1_encodeBER(&field, 0x04, nullptr, &size));
    EXPECT_EQ(c.head.size() + c.contents, size);
    // A buffer one byte short still returns 0, puts the needed size in capacity, and writes no
    // byte.
    Bytes out(size - 1, 0xee);
    uint32_t capacity = size - 1;
    EXPECT_EQ(0, QASN1_encodeBER(&field, 0x04, out.data(), &capacity));
    EXPECT_EQ(size, capacity) << "a short buffer shows in the size";
    EXPECT_EQ(Bytes(size - 1, 0xee), out) << "and is left alone";
    out.assign(size, 0);
    capacity = size;
    ASSERT_EQ(0, QASN1_encodeBER(&field, 0x04, out.data(), &capacity));
    EXPECT_EQ(size, capacity);
    EXPECT_EQ(c.head, Bytes(out.begin(), out.begin() + static_cast<long>(c.head.size())));
    EXPECT_EQ(size, QASN1_lengthBER(out.data(), Len(out)));
  }
  // With no field and no identifier the size comes back 0, overwriting the 9.
  uint32_t size = 9;
  EXPECT_EQ(0, QASN1_encodeBER(nullptr, 0, nullptr, &size));
  EXPECT_EQ(0u, size) << "nothing without an identifier";
  // A contents size needs 1 length octet up to 127, and otherwise 1 plus the bytes of the size, so
  // 65536 = 0x010000 needs 1+3 = 4.
  for (auto [n, octets] : std::vector<std::pair<uint32_t, uint32_t>>{
           {0, 1}, {127, 1}, {128, 2}, {255, 2}, {256, 3}, {65536, 4}, {0x1000000, 5}})
    EXPECT_EQ(octets, QASN1_I_numberOfEncodedLengthOctets(n)) << n;
}

namespace {
// SEQUENCE { INTEGER (required, field 0), OCTET STRING (optional, field 1) }
const QASN1_TEMPLATE kSequence[] = {
    {0, 0x02, QASN1_REQUIRED}, {1, 0x04, QASN1_OPTIONAL}, {0, 0x30, QASN1_END}};
// Each entry gives a field index, the tag expected there and whether the field is required. The
// QASN1_END entry carries the enclosing tag, 0x30. Unlike kSequence, every field here is optional.
const QASN1_TEMPLATE kAllOptional[] = {
    {0, 0x02, QASN1_OPTIONAL}, {1, 0x04, QASN1_OPTIONAL}, {0, 0x30, QASN1_END}};
// Tag 0 marks an untagged entry. Its field takes the whole next element, identifier and length
// included, as the last decoding case shows.
const QASN1_TEMPLATE kUntagged[] = {{0, 0x00, QASN1_REQUIRED}, {1, 0x04, QASN1_OPTIONAL},
                                    {0, 0x30, QASN1_END}};
}  // namespace

TEST(Qasn1Test, DecodingByTemplate) {
  struct Case {
    const char* what;
    const QASN1_TEMPLATE* tmpl;
    Bytes input;
    int32_t result;
    Bytes field0, field1;
  } cases[] = {
      {"integer alone", kSequence, {0x30, 0x03, 0x02, 0x01, 0x05}, 0, {0x05}, {}},
      {"both", kSequence, {0x30, 0x06, 0x02, 0x01, 0x05, 0x04, 0x01, 0x07}, 0, {0x05}, {0x07}},
      {"left over element ignored", kSequence,
       {0x30, 0x08, 0x02, 0x01, 0x05, 0x04, 0x01, 0x07, 0x05, 0x00}, 0, {0x05}, {0x07}},
      {"indefinite sequence", kSequence, {0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00}, 0, {0x05},
       {}},
      {"required field meets another tag", kSequence, {0x30, 0x03, 0x04, 0x01, 0x05}, 1, {}, {}},
      {"empty sequence, a required field", kSequence, {0x30, 0x00}, -1, {}, {}},
      {"empty sequence, all optional", kAllOptional, {0x30, 0x00}, 0, {}, {}},
      {"wrong enclosing tag", kSequence, {0x31, 0x03, 0x02, 0x01, 0x05}, -1, {}, {}},
      {"inner element beyond the sequence", kSequence,
       {0x30, 0x05, 0x02, 0x01, 0x05, 0x04, 0x05}, -1, {0x05}, {}},
      {"sequence beyond the input", kSequence, {0x30, 0x09, 0x02, 0x01, 0x05}, -1, {}, {}},
      {"untagged field takes the whole element", kUntagged, {0x30, 0x03, 0x02, 0x01, 0x05}, 0,
       {0x02, 0x01, 0x05}, {}},
  };
  // decodePtrLen points each field into the input. It returns 0 on success, 1 when a required
  // field meets another tag, and -1 for malformed or misplaced input. In the inner-element case
  // the sequence's length 5 ends right after 04 05, so that OCTET STRING's five contents octets
  // would run past it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes input = Exact(c.input);
    // Fields start with length 77, so the checks show that an absent optional field is set to
    // length 0 rather than left alone.
    QASN1_FIELD fields[2] = {{nullptr, 77}, {nullptr, 77}};
    EXPECT_EQ(c.result, QASN1_decodePtrLen(input.data(), Len(input), fields, c.tmpl));
    if (c.result != 0) continue;
    EXPECT_EQ(c.field0, Bytes(fields[0].data, fields[0].data + fields[0].length));
    EXPECT_EQ(c.field1.size(), fields[1].length);
    if (fields[1].length) {
      EXPECT_EQ(c.field1, Bytes(fields[1].data, fields[1].data + fields[1].length));
    }

    // Copy mode: buffers of the right size get the bytes; a short one only
    // the length.
    uint8_t one[1] = {0xee}, big[8] = {};
    // big (capacity 8) fits every field 0. Field 1's capacity 0 fits no contents, so decodeLen
    // only sets its length and one keeps its 0xee.
    QASN1_FIELD copies[2] = {{big, sizeof big}, {one, 0}};
    EXPECT_EQ(0, QASN1_decodeLen(input.data(), Len(input), copies, c.tmpl));
    EXPECT_EQ(c.field0, Bytes(big, big + copies[0].length));
    EXPECT_EQ(c.field1.size(), copies[1].length);
    EXPECT_EQ(0xee, one[0]);
  }
}

TEST(Qasn1Test, EncodingByTemplateRoundTrips) {
  Bytes integer = {0x05};
  Bytes text(200, 0x61);
  for (bool withText : {false, true}) {
    SCOPED_TRACE(withText);
    QASN1_FIELD fields[2] = {{integer.data(), 1},
                             {withText ? text.data() : nullptr,
                              withText ? static_cast<uint32_t>(text.size()) : 0}};
    // An absent optional field, given as null data with length 0, is left out. With the text, the
    // sequence's contents are 3 + 3 + 200 = 206 = 0xce, which needs the long form.
    uint32_t size = 0;
    ASSERT_EQ(0, QASN1_encode(fields, nullptr, &size, kSequence));
    EXPECT_EQ(withText ? 3u + 3 + 3 + 200 : 5u, size);  // 30 81 ce, 02 01 05, 04 81 c8
    Bytes out(size);
    uint32_t capacity = size;
    ASSERT_EQ(0, QASN1_encode(fields, out.data(), &capacity, kSequence));
    EXPECT_EQ(size, capacity);
    EXPECT_EQ(0x30, out[0]);
    // back starts zeroed. The INTEGER is checked by its bytes, the text only by its length.
    QASN1_FIELD back[2] = {};
    ASSERT_EQ(0, QASN1_decodePtrLen(out.data(), Len(out), back, kSequence));
    EXPECT_EQ(integer, Bytes(back[0].data, back[0].data + back[0].length));
    EXPECT_EQ(withText ? text.size() : 0u, back[1].length);
  }
  // A required field without its bytes is refused.
  QASN1_FIELD bad[2] = {{nullptr, 3}, {nullptr, 0}};
  uint32_t size = 0;
  // Null data with length 3 for the required INTEGER makes encode return -1.
  EXPECT_EQ(-1, QASN1_encode(bad, nullptr, &size, kSequence));
}

// getNextField walks the template through cursor. A call with null fields resets cursor to 0 and
// returns null. Each later call returns &fields[index] for the next entry, with its tag and flag.
// At the QASN1_END entry it returns null with the enclosing tag, flag 0 and cursor -1, and it
// keeps returning null after that.
TEST(Qasn1Test, WalkingATemplate) {
  QASN1_FIELD fields[2];
  int32_t cursor = 5, optional = -9;
  uint8_t tag = 0;
  EXPECT_EQ(nullptr, QASN1_getNextField(nullptr, nullptr, nullptr, &cursor, kSequence));
  EXPECT_EQ(0, cursor);
  EXPECT_EQ(&fields[0], QASN1_getNextField(fields, &optional, &tag, &cursor, kSequence));
  EXPECT_EQ(0x02, tag);
  EXPECT_EQ(QASN1_REQUIRED, optional);
  EXPECT_EQ(&fields[1], QASN1_getNextField(fields, &optional, &tag, &cursor, kSequence));
  EXPECT_EQ(0x04, tag);
  EXPECT_EQ(QASN1_OPTIONAL, optional);
  EXPECT_EQ(nullptr, QASN1_getNextField(fields, &optional, &tag, &cursor, kSequence));
  EXPECT_EQ(0x30, tag);
  EXPECT_EQ(0, optional);
  EXPECT_EQ(-1, cursor);
  EXPECT_EQ(nullptr, QASN1_getNextField(fields, &optional, &tag, &cursor, kSequence));
}
