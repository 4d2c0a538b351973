/* libvekadmin: handlers of the cluster services' own control files
 * ("ClusterConfig.cmd", "ClusterReport.cmd", "ClusterManage.cmd" in
 * "/admin/Tarvex/Cluster"). The administration file system loads the library
 * by the name in each file's handler definition (`vekctl install-admin`
 * writes them) and calls the write function with the written text; the reply
 * document ("<vekReply>...") is appended to the result for the next read. */
#ifndef VEK_VEKADMIN_H
#define VEK_VEKADMIN_H

#include "zub/afsresult.h"

#ifdef __cplusplus
extern "C" {
#endif

/* `param` is the definition's text: "Config", "Report" or "Manage". A request
 * written in pieces is gathered in the result's working buffer until its
 * vekRequest element is complete. Returns 0, or non-zero when the result
 * cannot grow. */
int VEKADM_CommandHandler(int paramLength, const char* param, int dataLength, const char* data,
                          char offset, AfsResult* result);

#ifdef __cplusplus
}
#endif

#endif
