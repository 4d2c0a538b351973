/* The connection state of a peer cluster, as the whole system reports it:
 * the engine's peer connections set it, the status engine caches it, the
 * CIM provider publishes it (zubConnectionState) and failover reads it. The
 * CIM client library turns a recorded CIM failure into one. */
#ifndef ZUB_ZUBCONNSTATE_H
#define ZUB_ZUBCONNSTATE_H

#include <stdint.h>

#ifdef __cplusplus
typedef enum _EZUBCONNSTATE : uint32_t {
#else
typedef enum _EZUBCONNSTATE {
#endif
  CONN_OK = 0,                  /* a client to the peer exists and its test call worked */
  CONN_AUTHENTICATING = 1,      /* new credentials stored; the next refresh tests them */
  CONN_INVALID_CREDENTIALS = 2, /* no usable credentials, or the peer refused them */
  CONN_CANNOT_CONNECT = 3,      /* the peer's address cannot be reached */
  CONN_NOT_AUTHORIZED = 4,      /* logged in, but the operation was refused */
  CONN_UNKNOWN = 5              /* nothing decided yet, or another failure */
} _EZUBCONNSTATE;

#endif
