// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// Script credentials as the directory keeps them: protected with the secret
// store under the same bag name as peer credentials, as hexadecimal text.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace ZubEng {

// The hexadecimal text of the protected blob of `clear`: 0, or 1000 when the
// secret store fails (logged).
uint32_t ProtectScriptSecret(const std::string& clear, std::string* hex);
// An upper bound of the hexadecimal text's length for `clearLength` bytes
// (without asking the store anything but sizes); 0 when there is none.
size_t ProtectedScriptSecretLength(size_t clearLength);
// The plain text of a blob made by ProtectScriptSecret: 0, or 1014 when the
// text is no blob of this cluster's store (logged).
uint32_t UnprotectScriptSecret(const std::string& hex, std::string* clear);

}  // namespace ZubEng
