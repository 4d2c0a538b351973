// Peer status upkeep: this cluster's own entry in its peer list, and the
// connection check of one cluster.
#pragma once

#include <stdint.h>

#include "dsml/dsmlstring.h"
#include "zub/zubconnstate.h"

// This cluster's own peer entry: "<peer><cluster>name</cluster><address>
// address</address></peer>" with the cluster's name and address (escaped):
// 0, or 1006 for a name or address that XML cannot carry.
uint32_t ZUBLIB_GetThisClustersPeerXml(CDsmlString* xml);

extern "C" {
// 1 when the text is this cluster's own peer entry (its cluster element
// names this cluster, in any letter case; the address is not compared),
// else 0; 0 for null text or while the cluster's name is not known.
int ZUBLIB_IsThisClustersPeerXml(const char* text);
}

// A fresh connection check of one cluster: its pooled client is dropped and
// a new one made and tested. This cluster ("." or its own name, any letter
// case) is checked without keeping a client. The state of the connection
// (CONN_UNKNOWN when none was attempted).
_EZUBCONNSTATE ZUBENG_CheckConnection(const char* cluster);
