// The connection state of a peer cluster, as the whole system reports it.
#pragma once

#include <stdint.h>

typedef enum _EZUBCONNSTATE : uint32_t {
  CONN_OK = 0,                   // a client to the peer exists and its test call worked
  CONN_AUTHENTICATING = 1,       // new credentials stored; the next refresh tests them
  CONN_INVALID_CREDENTIALS = 2,  // no usable credentials, or the peer refused them
  CONN_CANNOT_CONNECT = 3,       // the peer's address cannot be reached
  CONN_NOT_AUTHORIZED = 4,       // logged in, but the operation was refused
  CONN_UNKNOWN = 5,              // nothing decided yet, or another failure
} _EZUBCONNSTATE;

// The state of a resource on this cluster: the secondary bit of its record.
typedef enum _EZUBRESSTATE : uint32_t {
  RES_PRIMARY = 0,
  RES_SECONDARY = 1,
} _EZUBRESSTATE;
