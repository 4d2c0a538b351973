/* Account mapping: the directory distinguished name of a local user.
 *
 * The map is the file "/etc/opt/tarvex/qum/usermap.conf" under the
 * installation root (ZUB_ROOT), read on every call:
 *
 *   # comment
 *   root = cn=zubadmin,ou=users,o=tarvex
 *   * = cn=%u,ou=users,o=tarvex
 *
 * A line "NAME = DN" maps the local user NAME; the line "* = PATTERN" maps
 * every other user, with %u replaced by the user name (escaped as an RDN
 * value) and %% by a percent sign. The first matching line wins.
 */
#ifndef QUM_QUM_MISC_H
#define QUM_QUM_MISC_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The size of the buffer that qumGetUserFDNfromUID fills. */
#define QUM_FDN_BUFFER_SIZE 1024

#define QUM_OK 0
#define QUM_ERR_PARAMETER 1  /* NULL buffer */
#define QUM_ERR_NO_USER 2    /* no local user has this id */
#define QUM_ERR_NO_MAP 3     /* the map cannot be read */
#define QUM_ERR_NOT_MAPPED 4 /* the map has no line for the user */
#define QUM_ERR_TOO_LONG 5   /* the name does not fit the buffer */

/* Writes the distinguished name of the local user `uid` as a terminated text
 * into `fdn` (QUM_FDN_BUFFER_SIZE bytes). Returns QUM_OK or an error above;
 * on an error `fdn` holds "". */
int qumGetUserFDNfromUID(uid_t uid, char* fdn);

#ifdef __cplusplus
}
#endif

#endif
