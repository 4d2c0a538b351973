/* Codec classes of the base library: base64 text, and BER values for the
 * directory's extended operations over OpenLDAP's BER library. */
#ifndef ZUB_ZUBCODEC_H
#define ZUB_ZUBCODEC_H

struct berelement;  // liblber's BerElement
struct berval;

/* Base64 (standard alphabet, '=' padding, no line breaks). The result is a
 * NUL-terminated byte array owned by the codec until ReleaseOwnership. */
class CBase64Codec {
 public:
  CBase64Codec();
  ~CBase64Codec();
  CBase64Codec(const CBase64Codec&) = delete;
  CBase64Codec& operator=(const CBase64Codec&) = delete;

  /* Base64 of the bytes; false for NULL data, length 0 or no memory (the
   * previous result then stays). */
  bool Encode(const unsigned char* data, unsigned long length);
  /* Bytes of the text, decoded in groups of four; a '=' ends only its own
   * group, a character outside the alphabet ends the decoding after its
   * group, and a tail of fewer than four characters is not read. True only
   * when the length is a multiple of four and every group was clean; what was
   * decoded is kept either way. False without a result for NULL text, length
   * 0 or no memory. */
  bool Decode(const unsigned char* text, unsigned long length);

  const unsigned char* GetData() const { return m_pData; }
  unsigned long GetDataLength() const { return m_nDataLength; }

  /* Forgets the result without releasing it; the caller releases it with
   * FreeData(buffer). */
  void ReleaseOwnership();
  /* delete[] of a buffer given away earlier; NULL is ignored. */
  void FreeData(unsigned char* buffer);
  /* Releases the current result and empties the codec. */
  void FreeData();

 private:
  void Adopt(unsigned char* data, unsigned long length);

  unsigned char* m_pData;
  unsigned long m_nDataLength;
};

/* Builds one BER value in DER mode. */
class CBerEncode {
 public:
  CBerEncode() = default;
  ~CBerEncode() { Free(); }
  CBerEncode(const CBerEncode&) = delete;
  CBerEncode& operator=(const CBerEncode&) = delete;

  /* Releases anything held and starts a new element. */
  bool Init();
  /* One ber_printf call with the one-letter format and the single value.
   * Pointer formats take the pointer: 's' (char*), 'O' (berval*), 'v'
   * (char**), 'V' (berval**), 'W' (BerVarray). Integer formats take the
   * number itself in the pointer's place: 'i', 'e', 'b' (ber_int_t) and 't'
   * (ber_tag_t), for example (const void*)(intptr_t)5. 'n', '{', '}', '[' and
   * ']' take no value. Formats that need two values ('o', 'B') and unknown
   * letters give false, as do a missing element and a ber_printf failure. */
  bool Encode(char format, const void* value);
  /* Flattens the element, releasing an earlier flattened form. */
  bool Flatten();
  /* The flattened bytes (flattening on first use); NULL / 0 when none. */
  const char* GetOctetString();
  unsigned long GetOctetStringLength();
  void Free();

 private:
  struct berelement* m_pBer = nullptr;
  struct berval* m_pFlat = nullptr;
};

/* Reads one BER value. */
class CBerDecode {
 public:
  CBerDecode() = default;
  ~CBerDecode() { Free(); }
  CBerDecode(const CBerDecode&) = delete;
  CBerDecode& operator=(const CBerDecode&) = delete;

  /* Releases the old element and starts reading a copy of the bytes; false
   * for no bytes at all (then nothing is held and Decode fails). */
  bool Init(const char* data, unsigned long length);
  /* One ber_scanf call with the one-letter format and the single output
   * pointer (for example 'a' with char**, 'i' with ber_int_t*, 'o' with
   * berval*, 't' with ber_tag_t*; 'n', 'x', '{', '}', '[', ']' ignore it).
   * Formats that need two outputs ('s', 'B', 'M') and unknown letters give
   * false, as do a missing element and a ber_scanf failure. What ber_scanf
   * allocates is the caller's (ber_memfree, ber_bvfree, ...). */
  bool Decode(char format, void* value);
  void Free();

 private:
  struct berelement* m_pBer = nullptr;
};

#endif
