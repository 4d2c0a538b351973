// The handler of one request, bound by name in its library for the length of
// the request.
#pragma once

#include <stdint.h>

class CIpcFunction {
 public:
  CIpcFunction() = default;
  ~CIpcFunction();
  CIpcFunction(const CIpcFunction&) = delete;
  CIpcFunction& operator=(const CIpcFunction&) = delete;

  // Opens `library` ("libzubeng.so" when NULL), which the daemon has loaded
  // already, and looks `name` up in it: 0, or 1000.
  uint32_t Open(const char* name, const char* library);
  void* Address() const { return m_pfnHandler; }

 private:
  void* m_hLibrary = nullptr;
  void* m_pfnHandler = nullptr;
};
