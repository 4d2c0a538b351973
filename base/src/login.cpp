#include <cstdlib>
#include <cstring>

#include "zub/zublogin.h"

namespace {

void Wipe(char* text) {
  if (text) explicit_bzero(text, std::strlen(text));
}

void WipeAndFree(char*& text) {
  Wipe(text);
  std::free(text);
  text = nullptr;
}

char* CopyOf(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

CZubLogin::~CZubLogin() {
  WipeAndFree(m_pszUserName);
  WipeAndFree(m_pszPassword);
}

bool CZubLogin::Set(const char* user, size_t userLength, const char* password, size_t passwordLength) {
  WipeAndFree(m_pszUserName);
  WipeAndFree(m_pszPassword);
  m_pszUserName = CopyOf(user, userLength);
  m_pszPassword = CopyOf(password, passwordLength);
  if (m_pszUserName && m_pszPassword) return true;
  WipeAndFree(m_pszUserName);
  WipeAndFree(m_pszPassword);
  return false;
}

bool CZubLogin::Valid() const { return m_pszUserName && *m_pszUserName && m_pszPassword && *m_pszPassword; }

bool CZubLogin::HandOut(std::string& name, std::string& password) {
  name = m_pszUserName ? m_pszUserName : "";
  password = m_pszPassword ? m_pszPassword : "";
  Wipe(m_pszUserName);
  Wipe(m_pszPassword);
  return !name.empty() && !password.empty();
}
