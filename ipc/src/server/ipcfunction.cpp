/*
 * Binds the handler of a request: Open looks a symbol up in a shared library with dlopen and
 * dlsym, and the destructor releases the library handle it holds.
 */
#include "ipcfunction.h"

#include <dlfcn.h>

#include "zub/zuberror.h"

CIpcFunction::~CIpcFunction() {
  if (m_hLibrary) dlclose(m_hLibrary);
  m_hLibrary = nullptr;
  m_pfnHandler = nullptr;
}

uint32_t CIpcFunction::Open(const char* name, const char* library) {
  if (!name) return ERR_UNKNOWN;
  void* lib = dlopen(library ? library : "libzubeng.so", RTLD_LAZY);
  if (!lib) return ERR_UNKNOWN;
  // The new handle is taken before the old one is closed, so a failed dlopen returns with the
  // earlier handle and handler unchanged.
  if (m_hLibrary) dlclose(m_hLibrary);
  m_hLibrary = lib;
  m_pfnHandler = dlsym(lib, name);
  return m_pfnHandler ? ERR_SUCCESS : ERR_UNKNOWN;
}
