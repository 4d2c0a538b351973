// One constructed element decoded into, or encoded from, an array of field
// descriptors by a template.
#include <cstring>

#include "qasn1_internal.h"
#include "secretstore/qasn1.h"

namespace {

// Index of the QASN1_END entry; that entry's tag is the one the outer element must carry.
size_t EndMarker(const QASN1_TEMPLATE* t) {
  size_t end = 0;
  while (t[end].flag != QASN1_END) ++end;
  return end;
}

int32_t Walk(const uint8_t* data, int32_t length, QASN1_FIELD* fields, const QASN1_TEMPLATE* t,
             bool copy) {
  if (!data || !fields || !t) return -1;
  QASN1_ELEMENT outer;
  if (QASN1_I_decode(data, length, &outer) != 0) return -1;
  const size_t end = EndMarker(t);
  // Every index is checked up front, so no field is touched through a negative index.
  for (size_t i = 0; i < end; ++i)
    if (t[i].index < 0) return -1;

  // The contents of an indefinite form end with their end-of-contents pair,
  // which is no field.
  uint64_t region = outer.contentsLength - (outer.indefinite ? 2u : 0u);
  // Empty contents: every field gets length 0 and only a required field makes the call fail; the
  // outer tag is not checked in this case.
  if (region == 0) {
    int32_t rc = 0;
    for (size_t i = 0; i < end; ++i) {
      fields[t[i].index].length = 0;
      if (t[i].flag == QASN1_REQUIRED) rc = -1;
    }
    return rc;
  }
  // Only the first identifier octet is compared with the template's tag.
  if (data[0] != t[end].tag) return -1;

  const uint8_t* base = outer.contents;
  uint64_t pos = 0;
  for (size_t i = 0; i < end; ++i) {
    QASN1_FIELD& field = fields[t[i].index];
    const bool optional = t[i].flag != QASN1_REQUIRED;
    // Contents used up: remaining optional fields get length 0, while a required one fails.
    if (pos >= region) {
      field.length = 0;
      if (!optional) return -1;
      continue;
    }
    QASN1_ELEMENT inner;
    if (QASN1_I_decode(base + pos, static_cast<int32_t>(region - pos), &inner) != 0) return -1;
    const uint32_t total = QASN1_I_getLength(&inner);
    // Tag 0 takes whatever element comes next; any other tag must equal its first identifier
    // octet. A required mismatch returns 1, apart from the -1 for malformed input.
    if (t[i].tag != 0 && t[i].tag != base[pos]) {
      if (!optional) return 1;
      field.length = 0;  // absent: the same element goes to the next field
      continue;
    }
    // With a tag the field gets only the contents; with tag 0 it gets the whole element,
    // identifier and length octets included.
    const uint8_t* bytes = t[i].tag ? inner.contents : base + pos;
    const uint32_t n = t[i].tag ? inner.contentsLength : total;
    if (copy) {
      // Copies only into a buffer large enough, but reports n either way.
      if (field.data && field.length >= n && n) std::memcpy(field.data, bytes, n);
    } else {
      // Points into `data`, which must outlive the fields.
      field.data = const_cast<uint8_t*>(bytes);
    }
    field.length = n;
    pos += total;
  }
  // Octets left after the last field are not checked.
  return 0;
}

}  // namespace

extern "C" int32_t QASN1_I_BERdecodeDecodePtr(const uint8_t* data, int32_t length,
                                              QASN1_FIELD* fields, const QASN1_TEMPLATE* tmpl) {
  return Walk(data, length, fields, tmpl, false);
}

extern "C" int32_t QASN1_I_BERdecodeDecode(const uint8_t* data, int32_t length,
                                           QASN1_FIELD* fields, const QASN1_TEMPLATE* tmpl) {
  return Walk(data, length, fields, tmpl, true);
}

// The Ptr variants point into the input and the others copy; the variants without Len pass -1,
// that is, no bound.
extern "C" int32_t QASN1_decodePtrLen(const uint8_t* data, int32_t length, QASN1_FIELD* fields,
                                      const QASN1_TEMPLATE* tmpl) {
  return Walk(data, length, fields, tmpl, false);
}

extern "C" int32_t QASN1_decodePtr(const uint8_t* data, QASN1_FIELD* fields,
                                   const QASN1_TEMPLATE* tmpl) {
  return Walk(data, -1, fields, tmpl, false);
}

extern "C" int32_t QASN1_decodeLen(const uint8_t* data, int32_t length, QASN1_FIELD* fields,
                                   const QASN1_TEMPLATE* tmpl) {
  return Walk(data, length, fields, tmpl, true);
}

extern "C" int32_t QASN1_decode(const uint8_t* data, QASN1_FIELD* fields,
                                const QASN1_TEMPLATE* tmpl) {
  return Walk(data, -1, fields, tmpl, true);
}

extern "C" int32_t QASN1_I_BERencodeSet(const QASN1_FIELD* fields, const QASN1_TEMPLATE* tmpl,
                                        uint32_t* contentsLength, uint8_t* tag) {
  if (!fields || !tmpl || !contentsLength) return -1;
  uint64_t sum = 0;
  size_t i = 0;
  for (; tmpl[i].flag != QASN1_END; ++i) {
    if (tmpl[i].index < 0) return -1;
    const QASN1_FIELD& f = fields[tmpl[i].index];
    if (tmpl[i].flag != QASN1_REQUIRED && f.length == 0) continue;
    if (f.length && !f.data) return -1;
    // A tagged field costs its tag octet, length octets and contents, so 3 bytes give 1 + 1 + 3 =
    // 5; an untagged field is an encoded element already and adds its bytes only. Optional fields
    // of length 0 are skipped.
    sum += tmpl[i].tag ? 1 + QASN1_I_numberOfEncodedLengthOctets(f.length) + f.length : f.length;
    if (sum > 0xFFFFFFF0ull) return -1;
  }
  *contentsLength = static_cast<uint32_t>(sum);
  // After the loop i sits on the END entry, whose tag becomes the outer tag.
  if (tag) *tag = tmpl[i].tag;
  return 0;
}

// Returns the octets written, 0 on bad input; `out` must have room for them.
extern "C" uint32_t QASN1_I_BERencodeAdd(uint8_t* out, uint8_t tag, const QASN1_FIELD* field) {
  if (!out || !field || (field->length && !field->data)) return 0;
  uint32_t pos = 0;
  if (tag) {
    out[pos++] = tag;
    pos += qasn1::PutLength(out + pos, field->length);
  }
  if (field->length) std::memcpy(out + pos, field->data, field->length);
  return pos + field->length;
}

extern "C" int32_t QASN1_I_BERencodeEncode(const QASN1_FIELD* fields, uint8_t* out,
                                           uint32_t* length, const QASN1_TEMPLATE* tmpl) {
  if (!length) return -1;
  uint32_t sum;
  uint8_t tag;
  if (QASN1_I_BERencodeSet(fields, tmpl, &sum, &tag) != 0) return -1;
  // head is the outer tag octet plus its length octets. Two tagged fields of 3 and 2 bytes give
  // sum 9, head 2 and total 11.
  const uint32_t head = 1 + QASN1_I_numberOfEncodedLengthOctets(sum);
  if (static_cast<uint64_t>(head) + sum > 0xFFFFFFFFull) return -1;
  const uint32_t total = head + sum;
  // A null or short buffer still returns 0, with the needed size in *length.
  if (!out || *length < total) {
    *length = total;
    return 0;
  }
  out[0] = tag;
  qasn1::PutLength(out + 1, sum);
  uint32_t pos = head;
  for (size_t i = 0; tmpl[i].flag != QASN1_END; ++i) {
    const QASN1_FIELD& f = fields[tmpl[i].index];
    // Skips the same fields that QASN1_I_BERencodeSet skipped, so the octets written add up to
    // sum.
    if (tmpl[i].flag != QASN1_REQUIRED && f.length == 0) continue;
    pos += QASN1_I_BERencodeAdd(out + pos, tmpl[i].tag, &f);
  }
  *length = total;
  return 0;
}

extern "C" int32_t QASN1_encode(const QASN1_FIELD* fields, uint8_t* out, uint32_t* length,
                                const QASN1_TEMPLATE* tmpl) {
  return QASN1_I_BERencodeEncode(fields, out, length, tmpl);
}

extern "C" QASN1_FIELD* QASN1_getNextField(QASN1_FIELD* fields, int32_t* optional, uint8_t* tag,
                                           int32_t* cursor, const QASN1_TEMPLATE* tmpl) {
  if (!fields) {
    // Called with no fields and no outputs, it resets the cursor to 0.
    if (!optional && !tag && cursor) *cursor = 0;
    return nullptr;
  }
  if (!cursor || !tmpl || *cursor < 0) return nullptr;
  const QASN1_TEMPLATE& entry = tmpl[*cursor];
  // At the END entry the outer tag is reported, the cursor becomes -1 and nullptr is returned.
  if (entry.flag == QASN1_END) {
    if (tag) *tag = entry.tag;
    if (optional) *optional = 0;
    *cursor = -1;
    return nullptr;
  }
  if (tag) *tag = entry.tag;
  // Receives the entry's flag value as it stands.
  if (optional) *optional = entry.flag;
  ++*cursor;
  // A negative index gives nullptr while the cursor still advances, so a caller tells it from the
  // end by the cursor not being -1.
  return entry.index < 0 ? nullptr : &fields[entry.index];
}
