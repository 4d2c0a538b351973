/* Installation root: every fixed path of the system ("/var/run/zubd.pid",
 * "/etc/opt/tarvex/zub/zubsettings.xml", "/admin", ...) lies under the
 * directory named by the environment variable ZUB_ROOT ("/" when unset), so
 * that several nodes can run side by side on one machine. */
#ifndef ZUB_ZUBROOT_H
#define ZUB_ZUBROOT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the installation root (without a trailing '/', "" for "/") into
 * buf. Returns buf, or NULL when it does not fit. */
const char* ZUBLIB_GetRoot(char* buf, size_t size);

/* Resolves the absolute system path `path` under the installation root into
 * buf. Returns buf, or NULL when `path` is not absolute or the result does not
 * fit (never a truncated path). */
const char* ZUBLIB_RootPath(const char* path, char* buf, size_t size);

#ifdef __cplusplus
}

#include <string>

namespace zub {
// The same for C++ callers; throws std::invalid_argument for a relative path.
std::string RootPath(const std::string& path);
std::string Root();
}  // namespace zub
#endif

#endif
