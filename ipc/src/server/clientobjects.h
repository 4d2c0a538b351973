// What the daemon accepts as the client side's per-request objects, and the
// removal of those whose client process has ended. The daemon runs as root
// and could remove any object: these checks keep it to the client side's.
#pragma once

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/types.h>

#include <stdint.h>

namespace zubipc {

// A set as a client makes it: one semaphore, mode 0660, owner and group
// still those of its creator.
bool IsClientSet(const struct semid_ds& set);
// A segment under the key of such a set as a client makes it (the request)
// or the daemon replaces it (the response): mode 0660, the set's owner and
// group, nobody attached.
bool IsClientSegment(const struct shmid_ds& segment, const struct ipc_perm& set);

// True only for a process that certainly no longer exists; 0 (a process of
// another pid namespace) is not known to have ended.
bool ProcessEnded(pid_t pid);

// Removes the object with this id if it still carries `key` (an id that
// went and came back names another object); true when it was removed. A
// segment is removed only while nobody is attached.
bool RemoveSetOfKey(int id, int32_t key);
bool RemoveSegmentOfKey(int id, int32_t key);

// Removes the per-request objects whose clients ended without removing them
// (killed before the daemon took their request, or while no daemon ran):
// segments under a request key (transport_internal.h) that carry the proof
// naming this daemon (requestproof.h), nobody attached, whose client has
// ended, with the request's set; and segments under a key of their maker's
// window, without a set, that an ended maker made and wrote no data into
// (killed before its proof was whole). Nothing else is looked into, let
// alone removed: objects of other programs stay, whatever their key, mode
// or user, and so do lone sets. Objects of requests the daemon took are
// found through what it noted as well (takenrequests.h). Called when the
// server starts and then every few seconds.
void RemoveEndedClientsObjects();

}  // namespace zubipc
