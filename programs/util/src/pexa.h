// The "pexa" command's two procedures and what they share.
#pragma once

#include <stdint.h>

#include <vector>

#include "dsml/dsmlentry.h"

struct XPexaRequest {
  const char* pszCluster;  // -c
  const char* pszResource;  // -r
  bool bLoad;               // -l (else -u)
  int nScriptId;            // -i, or -1 for every script
};

// Finds the resource below the cluster (first cn match in any letter case)
// and hands out its load or unload script values. 0 with found = false when
// the resource records no state (nothing to do), 1003 when it is missing.
// A failed search is written as the print (no line feed) or the execute
// procedure (with one) writes it.
uint32_t PexaFindScripts(const XPexaRequest& request, bool errorWithLineFeed, bool* found,
                         std::vector<CDsmlString>* scripts);

uint32_t PexaPrint(const XPexaRequest& request);
uint32_t PexaExecute(const XPexaRequest& request);
