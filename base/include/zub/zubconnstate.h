/* The connection state of a peer cluster, as the whole system reports it:
 * the engine's peer connections set it, the status engine caches it, the
 * CIM provider publishes it (zubConnectionState) and failover reads it. */
#ifndef ZUB_ZUBCONNSTATE_H
#define ZUB_ZUBCONNSTATE_H

typedef enum _EZUBCONNSTATE {
  CONN_OK = 0,                  /* a client exists and its test call worked */
  CONN_AUTHENTICATING = 1,      /* new credentials stored; the next refresh tests them */
  CONN_INVALID_CREDENTIALS = 2, /* no usable credentials, or the peer refused them */
  CONN_CANNOT_CONNECT = 3,      /* host, socket, time-out or URL failure */
  CONN_NOT_AUTHORIZED = 4,      /* login accepted, operation refused */
  CONN_UNKNOWN = 5              /* not decided yet, or a failure of another kind */
} _EZUBCONNSTATE;

#endif
