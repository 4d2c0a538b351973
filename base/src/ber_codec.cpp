// BER values over OpenLDAP's BER library: one format letter per call, so that
// callers build and read a value step by step.
#include <lber.h>

#include <cstdint>

#include "zub/zubcodec.h"

// Discards any earlier value and flattened copy before starting a new DER encoding.
bool CBerEncode::Init() {
  Free();
  m_pBer = ber_alloc_t(LBER_USE_DER);
  return m_pBer != nullptr;
}

bool CBerEncode::Encode(char format, const void* value) {
  if (!m_pBer) return false;
  const char fmt[2] = {format, '\0'};
  int rc;
  switch (format) {
    case 's':
    case 'O':
    case 'v':
    case 'V':
    case 'W':
      // These letters take the pointer itself as their argument.
      rc = ber_printf(m_pBer, fmt, value);
      break;
    case 'i':
    case 'e':
    case 'b':
      // Integer letters carry the number in the pointer value, e.g. Encode('i',
      // (void*)(intptr_t)5).
      rc = ber_printf(m_pBer, fmt, static_cast<ber_int_t>(reinterpret_cast<intptr_t>(value)));
      break;
    case 't':
      rc = ber_printf(m_pBer, fmt, static_cast<ber_tag_t>(reinterpret_cast<uintptr_t>(value)));
      break;
    case 'n':
    case '{':
    case '}':
    case '[':
    case ']':
      // These letters take no argument: NULL and sequence or set brackets.
      rc = ber_printf(m_pBer, fmt);
      break;
    default:
      return false;
  }
  return rc != -1;
}

// Drops an earlier flattened copy, so calling it again after more Encode calls picks them up.
bool CBerEncode::Flatten() {
  if (!m_pBer) return false;
  if (m_pFlat) {
    ber_bvfree(m_pFlat);
    m_pFlat = nullptr;
  }
  return ber_flatten(m_pBer, &m_pFlat) == 0 && m_pFlat;
}

// The getters flatten only when no copy exists yet; the bytes stay owned by the object until
// Flatten, Init or Free.
const char* CBerEncode::GetOctetString() {
  if (!m_pFlat && !Flatten()) return nullptr;
  return m_pFlat->bv_val;
}

unsigned long CBerEncode::GetOctetStringLength() {
  if (!m_pFlat && !Flatten()) return 0;
  return m_pFlat->bv_len;
}

void CBerEncode::Free() {
  if (m_pFlat) ber_bvfree(m_pFlat);
  if (m_pBer) ber_free(m_pBer, 1);
  m_pFlat = nullptr;
  m_pBer = nullptr;
}

// Frees any earlier decoder first, so a failed Init leaves none.
bool CBerDecode::Init(const char* data, unsigned long length) {
  Free();
  // The BER library takes empty input but then reads through its NULL buffer.
  if (!data || length == 0) return false;
  berval bv;
  bv.bv_len = length;
  bv.bv_val = const_cast<char*>(data);  // ber_init copies the bytes
  m_pBer = ber_init(&bv);
  return m_pBer != nullptr;
}

bool CBerDecode::Decode(char format, void* value) {
  if (!m_pBer) return false;
  const char fmt[2] = {format, '\0'};
  switch (format) {
    case 'a':
    case 'A':
    case 'b':
    case 'e':
    case 'i':
    case 'l':
    case 'm':
    case 'o':
    case 'O':
    case 't':
    case 'T':
    case 'v':
    case 'V':
    case 'W':
      // Each of these letters writes its result through value, of the type ber_scanf expects for
      // it.
      if (!value) return false;
      return ber_scanf(m_pBer, fmt, value) != LBER_ERROR;
    case 'n':
    case 'x':
    case '{':
    case '}':
    case '[':
    case ']':
      // These letters only skip or step into and out of structure.
      return ber_scanf(m_pBer, fmt) != LBER_ERROR;
    default:
      return false;
  }
}

void CBerDecode::Free() {
  if (m_pBer) ber_free(m_pBer, 1);
  m_pBer = nullptr;
}
