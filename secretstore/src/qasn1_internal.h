// Helpers the element and template halves of the BER codec share.
#pragma once

#include <cstdint>

namespace qasn1 {
// Writes the length octets of `length`; the count written.
uint32_t PutLength(uint8_t* out, uint32_t length);
}  // namespace qasn1
