// The measuring loop of both monitor programs.
#include "measure.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

#include "credentials.h"
#include "monitor.h"
#include "monitorcimclient.h"
#include "vek/veksdk.h"
#include "zub/zublog.h"

namespace ZubMon {

namespace {

// The monitor needs no membership events: it asks at every pass.
int IgnoreEpoch(VEK_HANDLE, uint32_t, int, uint32_t, uint32_t) { return 0; }

std::string ReportUrl(const std::string& url) {
  return url.compare(0, 4, "http") == 0 ? url : "https://" + url;
}

}  // namespace

// Every slot other than -1 counts as a node, but only slots 0..31 set a bit in `listed`. Example:
// slots 0, 2 and 5 with mask bits 0, 2 and 7 (0x85) give listed 0x25, nodes 3 and members
// popcount(0x85 & 0x25) = 2.
void CountNodes(const int32_t slots[32], uint32_t memberMask, uint32_t* nodes, uint32_t* members) {
  uint32_t listed = 0, count = 0;
  for (int i = 0; i < 32; ++i) {
    if (slots[i] == -1) continue;
    ++count;
    if (slots[i] >= 0 && slots[i] < 32) listed |= 1u << slots[i];
  }
  *nodes = count;
  *members = static_cast<uint32_t>(__builtin_popcount(memberMask & listed));
}

// The stop signals are blocked before anything else starts threads, so those threads inherit the
// block. Each early return undoes the setup in reverse order.
int RunMeasuringLoop(const XMonitorProgram& program) {
  const XMonitorTexts& texts = program.texts;
  BlockStopSignals();
  InitCredentialSupport();
  const std::string url = ReportUrl(g_xOptions.url);
  // A zero or negative interval would spin.
  const int interval = std::max(1, g_xOptions.looksAlive);

  VEK_HANDLE handle = nullptr;
  // The handle is needed by every later query and must be deregistered on every way out once this
  // succeeds.
  _VEK_RETURN rc = VEK_Register(nullptr, program.name, IgnoreEpoch, 0, nullptr, &handle);
  if (rc != VEK_OK) {
    ZUBLIB_Log(LOG_ERR, texts.registerError, static_cast<int>(rc));
    ZUBLIB_Log(LOG_INFO, "%s", texts.stopped);
    TermCredentialSupport();
    UnblockStopSignals();
    return -1;
  }
  // The cluster DN is read once and reused for every client created later, because the credentials
  // are read from that cluster object.
  char clusterDN[VEK_DN_SIZE] = {};
  rc = VEK_ClusterDN(handle, clusterDN);
  if (rc != VEK_OK) {
    ZUBLIB_Log(LOG_ERR, texts.clusterDnError, static_cast<int>(rc));
    VEK_Deregister(handle);
    ZUBLIB_Log(LOG_INFO, "%s", texts.stopped);
    TermCredentialSupport();
    UnblockStopSignals();
    return -1;
  }
  ZUBLIB_Log(LOG_INFO, "%s", texts.started);

  MonitorCimClientRef client;
  for (;;) {
    // The sleep comes first, so the first measurement happens one interval after the start. A stop
    // during the sleep ends it, and the check below then leaves the loop.
    SleepUnlessStopped(interval);
    if (g_bStop) break;
    int32_t slots[VEK_MAX_NODES];
    rc = VEK_ListNodes(handle, slots, nullptr);
    if (rc != VEK_OK) {
      ZUBLIB_Log(LOG_ERR, texts.nodesError, static_cast<int>(rc));
      // A failed query skips only this pass; the next interval tries again.
      continue;
    }
    uint32_t mask = 0;
    rc = VEK_Query_Epoch(handle, nullptr, &mask);
    if (rc != VEK_OK) {
      ZUBLIB_Log(LOG_ERR, texts.epochError, static_cast<int>(rc));
      continue;
    }
    uint32_t nodes = 0, members = 0, health = 0;
    CountNodes(slots, mask, &nodes, &members);
    // The formula declines to report here, for example nodeshare with zero nodes.
    if (!program.health(nodes, members, &health)) continue;
    // Checked again before connecting, which can take up to the network timeouts.
    if (g_bStop) break;
    // The client is created once and kept across passes. If creation fails, nothing is reported
    // this pass and the next pass retries.
    if (!client && !(client = CreateMonitorCimClient(clusterDN, url))) continue;
    try {
      // A failed report drops the client: the next pass logs in afresh
      // with the credentials as they are stored then.
      if (client->ReportHealth(program.name, g_xOptions.clusterName, health) == -1) client.reset();
    } catch (const std::exception& e) {
      // An exception drops the client like a -1 result, so the next pass reconnects.
      client.reset();
      ZUBLIB_Log(LOG_ERR, texts.reportException, e.what());
    } catch (...) {
      client.reset();
      ZUBLIB_Log(LOG_ERR, "%s", texts.reportUnknown);
    }
  }
  // Teardown mirrors the setup: deregister, release the client, then undo the credential support
  // and the signal block.
  VEK_Deregister(handle);
  client.reset();
  ZUBLIB_Log(LOG_INFO, "%s", texts.stopped);
  TermCredentialSupport();
  UnblockStopSignals();
  return 0;
}

}  // namespace ZubMon
