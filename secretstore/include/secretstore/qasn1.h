/* BER template codec: measures, compares, encodes and decodes single BER
 * elements (ITU-T X.690), and one constructed element from and to an array
 * of field descriptors driven by a template. It allocates nothing. C
 * linkage; 0 for success, -1 (or 1 for a required field that meets another
 * tag) for failure.
 *
 * A length of -1 means "not given": only the element's own octets bound the
 * reading, so those forms are for complete elements the caller trusts. Input
 * from outside goes through the forms with a length, which never read past
 * it. */
#ifndef SECRETSTORE_QASN1_H
#define SECRETSTORE_QASN1_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Decoding: data is filled in (pointer mode) or names the caller's buffer
 * whose capacity is length (copy mode); length becomes the decoded length.
 * Encoding: the contents of a tagged field, or a whole ready-made element
 * for an untagged one. */
typedef struct QASN1_FIELD {
  uint8_t* data;
  uint32_t length;
} QASN1_FIELD;

/* One template entry; a template ends with an entry whose flag is
 * QASN1_END and whose tag is the enclosing element's identifier octet. A tag
 * of 0 takes the next element whole, whatever its identifier. */
typedef struct QASN1_TEMPLATE {
  int32_t index; /* into the caller's field array */
  uint8_t tag;   /* one identifier octet (tag numbers up to 30) */
  int32_t flag;  /* QASN1_REQUIRED, QASN1_END, anything else optional */
} QASN1_TEMPLATE;
#define QASN1_REQUIRED 0
#define QASN1_OPTIONAL 1
#define QASN1_END (-1)

/* One element as decoded (or as set up for encoding). */
typedef struct QASN1_ELEMENT {
  const uint8_t* identifier;
  uint32_t available; /* octets available from identifier; 0xFFFFFFFF: not given */
  const uint8_t* contents;
  uint32_t contentsLength;
  int32_t indefinite;
  uint32_t identifierOctets;
  uint32_t lengthOctets;
} QASN1_ELEMENT;

/* ---- single elements ---- */
uint32_t QASN1_lengthBER(const uint8_t* data, int32_t length);
uint32_t QASN1_computeLengthBER(const uint8_t* data);
int32_t QASN1_compareBERLen(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB);
int32_t QASN1_compareBER(const uint8_t* a, const uint8_t* b);
int32_t QASN1_decodeBERLen(const uint8_t* data, int32_t length, QASN1_FIELD* field);
int32_t QASN1_decodeBER(const uint8_t* data, QASN1_FIELD* field);
/* *length: capacity on entry; the size written, or needed when out is null
 * or too small. 0 (-1 only for contents without data). */
int32_t QASN1_encodeBER(const QASN1_FIELD* contents, uint8_t identifier, uint8_t* out,
                        uint32_t* length);

/* ---- template level ---- */
int32_t QASN1_decodePtrLen(const uint8_t* data, int32_t length, QASN1_FIELD* fields,
                           const QASN1_TEMPLATE* tmpl);
int32_t QASN1_decodePtr(const uint8_t* data, QASN1_FIELD* fields, const QASN1_TEMPLATE* tmpl);
int32_t QASN1_decodeLen(const uint8_t* data, int32_t length, QASN1_FIELD* fields,
                        const QASN1_TEMPLATE* tmpl);
int32_t QASN1_decode(const uint8_t* data, QASN1_FIELD* fields, const QASN1_TEMPLATE* tmpl);
int32_t QASN1_encode(const QASN1_FIELD* fields, uint8_t* out, uint32_t* length,
                     const QASN1_TEMPLATE* tmpl);
QASN1_FIELD* QASN1_getNextField(QASN1_FIELD* fields, int32_t* optional, uint8_t* tag,
                                int32_t* cursor, const QASN1_TEMPLATE* tmpl);

/* ---- the steps, also offered ---- */
int32_t QASN1_I_decode(const uint8_t* data, int32_t length, QASN1_ELEMENT* element);
int32_t QASN1_I_encode(const QASN1_ELEMENT* element, uint8_t* out, uint32_t* length);
uint32_t QASN1_I_getLength(const QASN1_ELEMENT* element);
int32_t QASN1_I_isEqual(const QASN1_ELEMENT* a, const QASN1_ELEMENT* b); /* 1 when equal */
const uint8_t* QASN1_I_getIdentifier(const QASN1_ELEMENT* element, uint32_t* count);
void QASN1_I_getContents(const QASN1_ELEMENT* element, QASN1_FIELD* contents);
void QASN1_I_setIdentifier(QASN1_ELEMENT* element, const uint8_t* identifier);
void QASN1_I_setContents(QASN1_ELEMENT* element, const QASN1_FIELD* contents);
/* Octets of the identifier or length field at data, or -1. */
int32_t QASN1_I_numberOfIdentifierOctets(const uint8_t* data, uint32_t available);
int32_t QASN1_I_numberOfLengthOctets(const uint8_t* data, uint32_t available);
/* Octets that encoding a contents length takes (1 to 5). */
uint32_t QASN1_I_numberOfEncodedLengthOctets(uint32_t length);
uint32_t QASN1_I_numberOfContentsOctets(const QASN1_ELEMENT* element);
/* Length of indefinite-form contents, end-of-contents pair included. */
int32_t QASN1_I_getIndefiniteLength(const uint8_t* contents, uint32_t available,
                                    uint32_t* length);
/* Size of the encoding of an element set up for encoding. */
uint32_t QASN1_I_computeLength(const QASN1_ELEMENT* element);
int32_t QASN1_I_BERdecodeDecodePtr(const uint8_t* data, int32_t length, QASN1_FIELD* fields,
                                   const QASN1_TEMPLATE* tmpl);
int32_t QASN1_I_BERdecodeDecode(const uint8_t* data, int32_t length, QASN1_FIELD* fields,
                                const QASN1_TEMPLATE* tmpl);
/* Sum of the encoded fields, and the enclosing tag. */
int32_t QASN1_I_BERencodeSet(const QASN1_FIELD* fields, const QASN1_TEMPLATE* tmpl,
                             uint32_t* contentsLength, uint8_t* tag);
/* Writes one field (tag 0: its bytes as they are); the octets written. */
uint32_t QASN1_I_BERencodeAdd(uint8_t* out, uint8_t tag, const QASN1_FIELD* field);
int32_t QASN1_I_BERencodeEncode(const QASN1_FIELD* fields, uint8_t* out, uint32_t* length,
                                const QASN1_TEMPLATE* tmpl);

#ifdef __cplusplus
}
#endif

#endif
