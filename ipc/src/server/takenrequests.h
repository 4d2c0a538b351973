// The requests the daemon has taken, kept until their per-request objects
// are gone. A client killed at any moment after posting leaves its set and
// segment behind; once the daemon has answered, both name the daemon as
// their last user (and the response segment as its creator), so only what
// the daemon noted when it took the request tells whose they are.
#pragma once

#include <sys/types.h>

#include <stdint.h>

namespace zubipc {

// Notes a request's objects (the ids the daemon checked) and its client
// process (the creator of the request segment).
void NoteTakenRequest(int32_t key, int setId, int segmentId, pid_t client);
// The response segment that replaced the request segment.
void NoteResponseSegment(int32_t key, int setId, int responseId);

// Removes the objects of taken requests whose client has ended and forgets
// the requests whose objects are gone; then what clients killed before the
// daemon took their request left (RemoveEndedClientsObjects).
void SweepEndedClients();

// Starts and stops a thread that sweeps every `seconds`.
bool StartSweeper(int seconds);
void StopSweeper();

}  // namespace zubipc
