/* The control-file library's registration with the administration file
 * system, looked up by name by the engine after it loads "libzubvfs.so". */
#ifndef ZUB_ZUBVFS_H
#define ZUB_ZUBVFS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Non-zero on success. */
int ZUBVFS_RegisterVfsHandler(void);
int ZUBVFS_UnregisterVfsHandler(void);

#ifdef __cplusplus
}
#endif

#endif
