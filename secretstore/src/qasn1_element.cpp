// Single BER elements: identifier and length octets, the indefinite form,
// decoding, comparing and encoding. Positions are counted as offsets from
// the element's first octet and checked against the octets available before
// any octet is read.
#include <cstring>

#include "qasn1_internal.h"
#include "secretstore/qasn1.h"

namespace {

// Stands for an input whose length the caller did not give (length -1): up to 0xFFFFFFFF octets
// are then taken as available.
constexpr uint64_t kNotGiven = 0xFFFFFFFFull;
// Largest tag number accepted in the high-tag-number form.
constexpr uint32_t kMaxTagNumber = 0x7FFFFFFE;

// Only a primitive universal BIT STRING with a one-octet identifier counts; its contents begin
// with an unused-bits octet.
bool IsBitString(const QASN1_ELEMENT* e) {
  return e->identifier && e->identifierOctets == 1 && e->identifier[0] == 0x03;
}

// Low-tag form when the five low bits are not all set: one octet. Otherwise up to five subsequent
// octets follow, seven bits each, with bit 8 set on all but the last; 1F 81 05 gives tag number
// 133 and a count of 3.
int32_t IdentifierOctets(const uint8_t* d, uint64_t available) {
  if (available < 1) return -1;
  if ((d[0] & 0x1F) != 0x1F) return 1;
  uint64_t number = 0;
  for (uint64_t i = 1;; ++i) {
    if (i >= available || i > 5) return -1;
    // The first subsequent octet may not carry only leading zero bits.
    if (i == 1 && d[i] == 0x80) return -1;
    number = (number << 7) | (d[i] & 0x7F);
    if (number > kMaxTagNumber) return -1;
    if (!(d[i] & 0x80)) return static_cast<int32_t>(i + 1);
  }
}

// Length octets at d: their count, the definite length and the form.
int32_t LengthOctets(const uint8_t* d, uint64_t available, uint32_t* length, bool* indefinite) {
  *length = 0;
  *indefinite = false;
  if (available < 1) return -1;
  const uint8_t first = d[0];
  // 0x80 alone marks the indefinite form; the length is then found by walking the contents.
  if (first == 0x80) {
    *indefinite = true;
    return 1;
  }
  if (!(first & 0x80)) {
    *length = first;
    return 1;
  }
  // Long form: at most four octets, so that the length fits in 32 bits.
  uint32_t n = first & 0x7F;
  // In the long form 82 01 00 gives 256 in 3 octets; first octets 0x85 to 0xFF are refused, as are
  // length octets running past `available`.
  if (n > 4 || 1 + static_cast<uint64_t>(n) > available) return -1;
  uint32_t v = 0;
  for (uint32_t i = 1; i <= n; ++i) v = (v << 8) | d[i];
  *length = v;
  return static_cast<int32_t>(1 + n);
}

// Walks indefinite-form contents to the end-of-contents pair that closes
// them, without recursion: nested indefinite forms raise a depth count.
int32_t IndefiniteLength(const uint8_t* c, uint64_t available, uint32_t* length) {
  // The length returned covers the contents up to and including the closing 00 00 pair: for 04 01
  // AA 00 00 it is 5.
  uint64_t pos = 0;
  uint64_t depth = 1;
  while (depth) {
    // Each read is bounded by available - pos; pos never passes available, because every step was
    // checked against it first.
    if (available - pos < 2) return -1;
    if (c[pos] == 0 && c[pos + 1] == 0) {
      pos += 2;
      --depth;
      continue;
    }
    int32_t id = IdentifierOctets(c + pos, available - pos);
    if (id < 0) return -1;
    pos += static_cast<uint64_t>(id);
    uint32_t inner;
    bool indefinite;
    int32_t lo = LengthOctets(c + pos, available - pos, &inner, &indefinite);
    if (lo < 0) return -1;
    pos += static_cast<uint64_t>(lo);
    // An inner indefinite form adds no length here: its own contents are walked by the same loop
    // until their pair lowers depth again.
    if (indefinite) {
      ++depth;
      continue;
    }
    if (inner > available - pos) return -1;
    pos += inner;
  }
  if (pos > 0xFFFFFFFFull) return -1;
  *length = static_cast<uint32_t>(pos);
  return 0;
}

// -1 means no bound was given; any other negative length leaves nothing available, so decoding
// fails.
uint64_t Available(int32_t length) {
  return length == -1 ? kNotGiven : (length < 0 ? 0 : static_cast<uint64_t>(length));
}

int32_t Decode(const uint8_t* d, uint64_t available, QASN1_ELEMENT* e) {
  // Zeroed first, so every failure leaves the element empty; a null d yields an empty element and
  // success.
  std::memset(e, 0, sizeof *e);
  if (!d) return 0;
  int32_t id = IdentifierOctets(d, available);
  if (id < 0) return -1;
  uint32_t length;
  bool indefinite;
  int32_t lo = LengthOctets(d + id, available - static_cast<uint64_t>(id), &length, &indefinite);
  if (lo < 0) return -1;
  const uint64_t start = static_cast<uint64_t>(id) + static_cast<uint64_t>(lo);
  if (indefinite) {
    // Only a constructed encoding may use the indefinite form.
    if (!(d[0] & 0x20)) return -1;
    // For the indefinite form contentsLength then includes the closing pair, so identifier, length
    // and contents octets still add up to the whole element.
    if (IndefiniteLength(d + start, available - start, &length) != 0) return -1;
  } else if (length > available - start) {
    return -1;
  }
  e->identifier = d;
  // Kept in 32 bits; kNotGiven is stored as 0xFFFFFFFF.
  e->available = static_cast<uint32_t>(available);
  e->identifierOctets = static_cast<uint32_t>(id);
  e->lengthOctets = static_cast<uint32_t>(lo);
  e->indefinite = indefinite ? 1 : 0;
  e->contents = d + start;
  e->contentsLength = length;
  if (IsBitString(e)) {
    // The initial octet counts the unused bits of the last octet (0 to 7);
    // it is not part of the contents.
    if (length == 0 || e->contents[0] > 7) {
      std::memset(e, 0, sizeof *e);
      return -1;
    }
    ++e->contents;
    --e->contentsLength;
  }
  return 0;
}

}  // namespace

// `out` needs room for up to 5 octets. Example: 300 is written as 82 01 2C and 3 is returned.
uint32_t qasn1::PutLength(uint8_t* out, uint32_t length) {
  if (length < 128) {
    out[0] = static_cast<uint8_t>(length);
    return 1;
  }
  uint32_t n = QASN1_I_numberOfEncodedLengthOctets(length) - 1;
  out[0] = static_cast<uint8_t>(0x80 | n);
  for (uint32_t i = 0; i < n; ++i) out[1 + i] = static_cast<uint8_t>(length >> (8 * (n - 1 - i)));
  return 1 + n;
}

extern "C" int32_t QASN1_I_numberOfIdentifierOctets(const uint8_t* data, uint32_t available) {
  return data ? IdentifierOctets(data, available) : -1;
}

extern "C" int32_t QASN1_I_numberOfLengthOctets(const uint8_t* data, uint32_t available) {
  uint32_t length;
  bool indefinite;
  return data ? LengthOctets(data, available, &length, &indefinite) : -1;
}

// Counts the octets PutLength writes: 127 gives 1, 128 gives 2, 256 gives 3, 0x1000000 gives 5.
extern "C" uint32_t QASN1_I_numberOfEncodedLengthOctets(uint32_t length) {
  if (length < 128) return 1;
  uint32_t n = 1;
  while (n < 4 && (length >> (8 * n))) ++n;
  return 1 + n;
}

extern "C" uint32_t QASN1_I_numberOfContentsOctets(const QASN1_ELEMENT* element) {
  return element ? element->contentsLength : 0;
}

extern "C" int32_t QASN1_I_getIndefiniteLength(const uint8_t* contents, uint32_t available,
                                               uint32_t* length) {
  if (!contents || !length) return -1;
  return IndefiniteLength(contents, available, length);
}

extern "C" int32_t QASN1_I_decode(const uint8_t* data, int32_t length, QASN1_ELEMENT* element) {
  if (!element) return -1;
  return Decode(data, Available(length), element);
}

// The whole element's size, adding back the bit string's unused-bits octet that Decode left out of
// the contents.
extern "C" uint32_t QASN1_I_getLength(const QASN1_ELEMENT* element) {
  if (!element || !element->identifier) return 0;
  return element->identifierOctets + element->lengthOctets + element->contentsLength +
         (IsBitString(element) ? 1 : 0);
}

// Length octets are not compared, so 04 01 AA and 04 81 01 AA count as equal.
extern "C" int32_t QASN1_I_isEqual(const QASN1_ELEMENT* a, const QASN1_ELEMENT* b) {
  if (!a || !b) return 0;
  if (a->identifierOctets != b->identifierOctets || a->contentsLength != b->contentsLength)
    return 0;
  if (a->identifierOctets &&
      std::memcmp(a->identifier, b->identifier, a->identifierOctets) != 0)
    return 0;
  return !a->contentsLength || std::memcmp(a->contents, b->contents, a->contentsLength) == 0;
}

extern "C" const uint8_t* QASN1_I_getIdentifier(const QASN1_ELEMENT* element, uint32_t* count) {
  if (count) *count = element ? element->identifierOctets : 0;
  return element ? element->identifier : nullptr;
}

extern "C" void QASN1_I_getContents(const QASN1_ELEMENT* element, QASN1_FIELD* contents) {
  if (!contents) return;
  contents->data = element ? const_cast<uint8_t*>(element->contents) : nullptr;
  contents->length = element ? element->contentsLength : 0;
}

extern "C" void QASN1_I_setIdentifier(QASN1_ELEMENT* element, const uint8_t* identifier) {
  if (!element) return;
  element->identifier = identifier;
  // Up to six octets are read, the most an accepted identifier can have; an invalid identifier
  // leaves the element with none.
  int32_t n = identifier ? IdentifierOctets(identifier, 6) : 0;
  element->identifierOctets = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (n <= 0) element->identifier = nullptr;
}

extern "C" void QASN1_I_setContents(QASN1_ELEMENT* element, const QASN1_FIELD* contents) {
  if (!element) return;
  element->contents = contents ? contents->data : nullptr;
  element->contentsLength = contents ? contents->length : 0;
  // Switches to the definite form, with the length-octet count the encoder will write.
  element->lengthOctets = QASN1_I_numberOfEncodedLengthOctets(element->contentsLength);
  element->indefinite = 0;
}

extern "C" uint32_t QASN1_I_computeLength(const QASN1_ELEMENT* element) {
  if (!element || !element->identifier) return 0;
  // Sized from the contents length, not from the stored lengthOctets; 0 signals a missing
  // identifier or a size past 32 bits.
  uint64_t size = static_cast<uint64_t>(element->identifierOctets) +
                  QASN1_I_numberOfEncodedLengthOctets(element->contentsLength) +
                  element->contentsLength;
  return size > 0xFFFFFFFFull ? 0 : static_cast<uint32_t>(size);
}

extern "C" int32_t QASN1_I_encode(const QASN1_ELEMENT* element, uint8_t* out, uint32_t* length) {
  if (!length) return -1;
  if (!element || !element->identifier) {
    *length = 0;
    return 0;
  }
  if (element->contentsLength && !element->contents) return -1;
  uint32_t size = QASN1_I_computeLength(element);
  if (size == 0) return -1;
  // With no buffer only the needed size is returned.
  if (!out) {
    *length = size;
    return 0;
  }
  // A short buffer fails with the needed size in *length.
  if (*length < size) {
    *length = size;
    return -1;
  }
  std::memcpy(out, element->identifier, element->identifierOctets);
  qasn1::PutLength(out + element->identifierOctets, element->contentsLength);
  // Contents follow the identifier and length octets, so they start at size minus contentsLength.
  if (element->contentsLength)
    std::memcpy(out + size - element->contentsLength, element->contents,
                element->contentsLength);
  *length = size;
  return 0;
}

extern "C" uint32_t QASN1_lengthBER(const uint8_t* data, int32_t length) {
  QASN1_ELEMENT e;
  // 0 signals a null pointer or an element that does not decode.
  if (!data || Decode(data, Available(length), &e) != 0) return 0;
  return QASN1_I_getLength(&e);
}

extern "C" uint32_t QASN1_computeLengthBER(const uint8_t* data) {
  return QASN1_lengthBER(data, -1);
}

extern "C" int32_t QASN1_compareBERLen(const uint8_t* a, int32_t lengthA, const uint8_t* b,
                                       int32_t lengthB) {
  QASN1_ELEMENT x, y;
  // -1 when either side fails to decode, 0 when identifiers and contents match, 1 otherwise.
  if (!a || !b || Decode(a, Available(lengthA), &x) != 0 || Decode(b, Available(lengthB), &y) != 0)
    return -1;
  return QASN1_I_isEqual(&x, &y) ? 0 : 1;
}

extern "C" int32_t QASN1_compareBER(const uint8_t* a, const uint8_t* b) {
  uint32_t la = QASN1_computeLengthBER(a);
  uint32_t lb = QASN1_computeLengthBER(b);
  // Each side is first measured without a bound; each size must fit a positive int32_t so it can
  // be passed as a length without being taken for -1.
  if (!la || !lb || la > 0x7FFFFFFF || lb > 0x7FFFFFFF) return -1;
  return QASN1_compareBERLen(a, static_cast<int32_t>(la), b, static_cast<int32_t>(lb));
}

extern "C" int32_t QASN1_decodeBERLen(const uint8_t* data, int32_t length, QASN1_FIELD* field) {
  QASN1_ELEMENT e;
  if (!field || !data) return -1;
  if (Decode(data, Available(length), &e) != 0) return -1;
  // Copies only when the caller's buffer is large enough, yet always reports the contents length,
  // so a null data pointer asks for the size.
  if (field->data && field->length >= e.contentsLength && e.contentsLength)
    std::memcpy(field->data, e.contents, e.contentsLength);
  field->length = e.contentsLength;
  return 0;
}

extern "C" int32_t QASN1_decodeBER(const uint8_t* data, QASN1_FIELD* field) {
  return QASN1_decodeBERLen(data, -1, field);
}

extern "C" int32_t QASN1_encodeBER(const QASN1_FIELD* contents, uint8_t identifier, uint8_t* out,
                                   uint32_t* length) {
  if (!length) return -1;
  if (identifier == 0) {
    *length = 0;
    return 0;
  }
  QASN1_ELEMENT e{};
  e.identifier = &identifier;
  e.identifierOctets = 1;
  QASN1_I_setContents(&e, contents);
  if (e.contentsLength && !e.contents) return -1;
  // Always 0: the caller compares *length with its own buffer size.
  QASN1_I_encode(&e, out, length);  // a short buffer shows in *length
  return 0;
}
