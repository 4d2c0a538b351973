/* The control files: their registration with the administration file
 * system, the request path from a command file to the daemon, and the
 * handlers that the file system and the daemon's IPC server call by name. */
#ifndef ZUB_ZUBVFS_H
#define ZUB_ZUBVFS_H

#include <stdint.h>

#include "zub/afsresult.h"
#include "zub/zubipcmsg.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One control file: a command file (written to) or a read-only file. A
 * missing text is NULL. */
typedef struct XVFSHANDLER {
  int nCommand;
  const char* pszWriteFunction;
  const char* pszWriteText;
  const char* pszReadFunction;
  const char* pszReadText;
  const char* pszFileName;
  const char* pszWriteLibrary;
  const char* pszReadLibrary;
} XVFSHANDLER;

/* A verb handler: (parameter length, parameter, data length, data, offset,
 * result) -> 0 on success. */
typedef int (*VFS_PARAMHANDLERPROC)(int, const char*, int, const char*, char, AfsResult*);

/* A parameter text and its handler; a row with a NULL parameter ends a table. */
typedef struct XVFSPARAMHANDLER {
  const char* pszParam;
  VFS_PARAMHANDLERPROC pfnHandler;
} XVFSPARAMHANDLER;

/* Registration into "/admin/Tarvex/Cluster" (under the installation root);
 * non-zero on success. Registration also sets the file-creation mask to 007. */
int ZUBVFS_RegisterVfsHandler(void);
int ZUBVFS_UnregisterVfsHandler(void);

/* Writes one handler definition per row into directory: 1, or 0 on the
 * first failure (logged; files written before it stay). */
int VFSLIB_RegisterVfsHandler(const char* directory, const XVFSHANDLER* rows, unsigned long count);
/* Unlinks the rows' files and removes the directory and its parents while
 * they are empty; 1. */
int VFSLIB_UnregisterVfsHandler(const char* directory, const XVFSHANDLER* rows, unsigned long count);

/* Read functions of the read-only files (run inside the file system). */
int ZUBVFS_ReadmeHandler(int paramLength, const char* param, AfsResult* result);
int ZUBVFS_VersionHandler(int paramLength, const char* param, AfsResult* result);

/* IPC message 6 in the daemon: runs the handler of the request's parameter
 * and hands its reply back; 0, 1000 (handler failed) or 1006 (no handler). */
uint32_t ZUBVFS_ServiceIpc(XVFSREQUEST* request, XVFSRESPONSE* response);
uint32_t VFSLIB_ServiceIpc(XVFSREQUEST* request, XVFSRESPONSE* response, const XVFSPARAMHANDLER* handlers);

/* The verb handlers of "ZUB_Config.cmd" and "ZUB_Manage.cmd". */
int ZUBVFS_ConfigHandler(int paramLength, const char* param, int dataLength, const char* data,
                         char offset, AfsResult* result);
int ZUBVFS_ManageHandler(int paramLength, const char* param, int dataLength, const char* data,
                         char offset, AfsResult* result);

/* The reply document: "<zubReply>", the group's and the verb's start tags
 * (prolog); the result with the code's text and the end tags (epilog). Each
 * tag ends with a line feed. 0, or 1007 when the reply cannot grow. */
uint32_t ZUBVFS_SendVfsResponseProlog(AfsResult* result, const char* group, const char* verb);
uint32_t ZUBVFS_SendVfsResponseEpilog(AfsResult* result, const char* group, const char* verb, int code);
uint32_t ZUBVFS_SendVfsResponse(AfsResult* result, const char* group, const char* verb, int code);

/* The shim's write function of both command files (in the file system's
 * process): sends the request to the daemon, appends the reply; 0. */
int ZUBVFS_IpcHandler(int paramLength, const char* param, int dataLength, const char* data,
                      char offset, AfsResult* result);

#ifdef __cplusplus
}
#endif

#endif
