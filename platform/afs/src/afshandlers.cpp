#include "afshandlers.h"

#include <dlfcn.h>

#include <mutex>

namespace afs {

void* AfsResolveFunction(const std::string& library, const std::string& symbol,
                         std::string* error) {
  // dlerror() reports the last failure of any thread's call; one lock keeps
  // each reason with its call.
  static std::mutex s_mutex;
  std::lock_guard<std::mutex> lock(s_mutex);
  dlerror();
  // Lazy binding: a handler library may reference functions of the process it
  // is normally loaded into that its read or write functions never call here.
  // Global: libraries it loads later find its symbols by name.
  void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    const char* why = dlerror();
    *error = "cannot load " + library + ": " + (why ? why : "unknown error");
    return nullptr;
  }
  void* fn = dlsym(handle, symbol.c_str());
  if (!fn) {
    const char* why = dlerror();
    *error = "no function " + symbol + " in " + library + (why ? std::string(": ") + why : "");
    return nullptr;
  }
  return fn;
}

}  // namespace afs
