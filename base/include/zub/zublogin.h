// A user name and password kept for a client's credential callback: handed
// out once, wiped when handed out and when released.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class CZubLogin {
 public:
  // Takes copies of both (either may be empty), releasing any held before;
  // false, holding nothing, when memory runs out.
  bool Set(const char* user, size_t userLength, const char* password, size_t passwordLength);
  // Both texts exist and are not empty.
  bool Valid() const;
  // Copies both out ("" for a missing one) and wipes its own, so that a
  // second call hands out empty texts; true when neither copy is empty.
  bool HandOut(std::string& name, std::string& password);

 private:
  // Wipes a text before freeing it.
  struct XWipeFree {
    void operator()(char* text) const;
  };
  std::unique_ptr<char, XWipeFree> m_pszUserName;
  std::unique_ptr<char, XWipeFree> m_pszPassword;
};
