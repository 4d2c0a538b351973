/* Records a process keeps across its restarts: a new content replaces the old
 * one whole, or not at all, whatever the umask, the working folder, a crash
 * or a full disk. */
#ifndef ZUB_ZUBDURABLE_H
#define ZUB_ZUBDURABLE_H

#include <sys/types.h>

#include <string>

namespace zub {

/* Replaces the file at the absolute `path` with `bytes`, of exactly `mode`.
 * The bytes go into a file of this write's own beside it ("<path>.new.<pid>.
 * <count>"), created exclusively and never through a link, are flushed to the
 * disk, and that file is renamed over `path`; then the folder is flushed too.
 * Writers of one record at once each put a whole record in place and the last
 * rename wins. false with errno set when a step fails: the old file is left
 * as it was and the temporary file removed (only a failed flush of the folder
 * comes after the rename). The caller logs the failure. */
bool WriteFileDurably(const std::string& path, const std::string& bytes, mode_t mode);

}  // namespace zub

#endif
