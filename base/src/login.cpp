/*
 * Holds a user name and password as heap copies that are zeroed before being freed. Set fills both
 * or neither, Valid needs both non-empty, and HandOut passes them out and wipes the held copies.
 */
#include <cstdlib>
#include <cstring>

#include "zub/zublogin.h"

namespace {

void Wipe(char* text) {
  if (text) explicit_bzero(text, std::strlen(text));
}

char* CopyOf(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

void CZubLogin::XWipeFree::operator()(char* text) const {
  Wipe(text);
  std::free(text);
}

bool CZubLogin::Set(const char* user, size_t userLength, const char* password, size_t passwordLength) {
  m_pszUserName.reset(CopyOf(user, userLength));
  m_pszPassword.reset(CopyOf(password, passwordLength));
  if (m_pszUserName && m_pszPassword) return true;
  m_pszUserName.reset();
  m_pszPassword.reset();
  return false;
}

bool CZubLogin::Valid() const { return m_pszUserName && *m_pszUserName && m_pszPassword && *m_pszPassword; }

bool CZubLogin::HandOut(std::string& name, std::string& password) {
  name = m_pszUserName ? m_pszUserName.get() : "";
  password = m_pszPassword ? m_pszPassword.get() : "";
  // The buffers stay allocated but now start with NUL, so Valid is false afterwards and a second
  // HandOut returns false with empty strings.
  Wipe(m_pszUserName.get());
  Wipe(m_pszPassword.get());
  return !name.empty() && !password.empty();
}
