/* Records a process keeps across its restarts: a new content replaces the old
 * one whole, or not at all, whatever the umask, the working folder, a crash
 * or a full disk. */
#ifndef ZUB_ZUBDURABLE_H
#define ZUB_ZUBDURABLE_H

#include <sys/types.h>

#include <string>

namespace zub {

/* Replaces the file at the absolute `path` with `bytes`, of exactly `mode`.
 * The bytes go into "<path>.new", created exclusively and never through a
 * link (a leftover there is removed first), are flushed to the disk, and the
 * file is renamed over `path`; then the folder is flushed too. false with
 * errno set when a step fails: the old file is left as it was (only a failed
 * flush of the folder comes after the rename). The caller logs the failure. */
bool WriteFileDurably(const std::string& path, const std::string& bytes, mode_t mode);

}  // namespace zub

#endif
