// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// The texts of the status codes.
#include <cstring>

#include "zubeng/errors.h"

// Index 0 holds success and indexes 1 to 31 hold codes 1000 to 1030 at code - 999; for example
// ERR_LOCK, 1013, reads index 14, "Error obtaining lock on synchronization object".
const char* const g_szErrorStrings[32] = {
    "Success",
    "Unknown error",
    "Received XML is invalid",
    "The object pointers in Quorlane for the given cluster resource are invalid",
    "The referenced object is not a valid VEK/ZUB object",
    "The referenced cluster resource is in an invalid state",
    "The specified resource or cluster is not enabled for Farwatch",
    "An invalid parameter was passed to the ZUB API",
    "Attempt to allocate memory failed",
    "Attempt to communicate with the ZUB VFS system failed",
    "The size of the specified buffer is not large enough",
    "ZUB experienced an error performing an Quorlane read",
    "ZUB experienced an error performing an Quorlane modify",
    "Operation not supported",
    "Error obtaining lock on synchronization object",
    "Invalid credentials",
    "Error returned from the TOLQ API",
    "Cannot find peer cluster data",
    "Invalid ZUB API version",
    "Could not find a pool for the specified cluster resource",
    "Error managing the SAN via the Tarvex SAN Management Interface",
    "CIM Client error occured",
    "Error creating a system resource (mutex, semaphore, etc.)",
    "File IO error",
    "No data",
    "Not a member of cluster",
    "Invalid token in script",
    "An invalid or unknown cluster name was passed to the ZUB API",
    "The PEXA script is too long.  It must be less then 64k.",
    "The cluster enabled pool resource does not contain a volume",
    "An operation has timed out.",
    "The specified resource is already busy",
};

namespace {
const char kInvalidCode[] = "Invalid error code";
}

// Copies the text into the caller's buffer, truncated to length - 1 characters and always
// NUL-terminated, and returns that buffer; with a null buffer or zero length nothing is written.
extern "C" char* ZUBLIB_GetErrorString(int code, char* buffer, size_t length) {
  if (!buffer || length == 0) return buffer;
  const char* text = kInvalidCode;
  // Codes 1 to 999, negative codes and codes above 1030 keep the "Invalid error code" text.
  if (code == 0) {
    text = g_szErrorStrings[0];
  } else if (code >= 1000 && code <= 1030) {
    text = g_szErrorStrings[code - 999];
  }
  size_t n = std::strlen(text);
  // Cuts the copy to fit; for example, with length 8, code 1000's "Unknown error" becomes
  // "Unknown" followed by the NUL.
  if (n > length - 1) n = length - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return buffer;
}
