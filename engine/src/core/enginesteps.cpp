// Core: the engine's start-up and shutdown, signals, status-code texts and identifiers.
// The engine's services in start-up order, each with the result of its
// failure and the first clean-up call it needs, and the clean-up chain in
// the reverse order.
#include "core/enginesteps.h"

#include "peers/peerfileopener.h"
#include "zubaff/failover.h"
#include "zubeng/registration.h"
#include "resources/resourcewatch.h"
#include "zubeng/scanhandler.h"
#include "zubeng/settings.h"
#include "zubeng/status.h"
#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubproc.h"
#include "zubcim/client.h"
#include "zubeng/engine.h"
#include "zubeng/guid.h"
#include "zubeng/ipcintake.h"
#include "zubeng/migration.h"
#include "zubeng/peers.h"
#include "zubeng/workqueue.h"

namespace {

// Positions in the clean-up chain below.
enum EStop : size_t {
  STOP_SCAN,
  STOP_CIM,
  STOP_IPC,
  STOP_STATUS,
  STOP_RESOURCEWATCH,
  STOP_WORKQUEUE,
  STOP_VFS,
  STOP_SETTINGS,
  STOP_REGISTRATION,
  STOP_FAILOVER,
  STOP_BASE,
  STOP_SDK,
  STOP_PIDFILE,
  STOP_CONNECTIONS,
};

bool DownGroup() { return ZUBLIB_DownGroup() != 0; }
bool CreatePidFile() { return ZUBLIB_CreatePidFile() == 0; }
// Until the IPC server starts, a client finds no daemon and is told so at once (1013).
void RefuseLeftRequests() { ZUBIPC_RefuseLeftRequests(ERR_LOCK); }
bool SetupSignals() { return ZUBENG_SetupSignalHandling() == 0; }

bool StartSdk() { return ZUBENG_InitSDK() == 0; }
bool StartBase() { return ZUBLIB_Init() == 0; }
bool StartGuid() { return ZUBENG_InitializeGuidSubSystem() == 0; }
bool StartFailover() { return ZubAff::Init() == 0; }
bool StartRegistration() { return ZUBLIB_MasterInit() == 0; }
bool StartSettings() { return g_cxSettings.ReadConfig() == 0; }
bool StartVfs() { return ZUBENG_StartVfs() == 0; }
bool StartUserHook() { return ZUBLIB_DownUser() != 0; }
bool StartWorkQueue() { return g_cxWorkQueue.Init(); }
bool StartResourceWatch() { return g_cxResourceWatch.Init(); }
bool StartStatus() {
  // Owed offlines the directory could not take in the last run.
  ZUBENG_LoadOwedOfflines();
  return g_cxStatus.Init() == 0;
}
bool StartIpcServer() {
  return ZUBIPC_StartServer(ZUBENG_IpcConsumer, g_cxSettings.GetStringSetting("adminGroupName")) == 0;
}
bool StartCim() {
  if (ZUBCIM_Init() != 0) return false;
  // Control-file requests reach peers through their pooled clients from now on.
  ZUBENG_SetPeerFileOpener(ZubEng::OpenPeerFile);
  return true;
}
bool StartScan() { return g_cxScanHandler.Init() == 0; }

void MainLoop() { g_cxStatus.Timer(); }

void StopScan() { g_cxScanHandler.Deinit(); }
void StopCim() {
  ZUBENG_SetPeerFileOpener(nullptr);
  ZUBCIM_Deinit();
}
void StopIpcServer() { ZUBIPC_StopServer(); }
void StopStatus() { g_cxStatus.Deinit(); }
void StopResourceWatch() { g_cxResourceWatch.Deinit(); }
void StopWorkQueue() { g_cxWorkQueue.Deinit(); }
void StopVfs() { ZUBENG_StopVfs(); }
void StopSettings() { g_cxSettings.Deinit(); }
void StopRegistration() { ZUBLIB_MasterDeinit(); }
void StopFailover() { ZubAff::Deinit(); }
void StopBase() { ZUBLIB_Deinit(); }
void StopSdk() { ZUBENG_DeinitSDK(); }
void RemovePidFile() { ZUBLIB_RemovePidFile(); }
void ClearConnections() { ClientFactory::clearConnections(); }

}  // namespace

const ZubEng::XEngineSteps ZubEng::g_xDefaultEngineSteps = {
    DownGroup,
    CreatePidFile,
    RefuseLeftRequests,
    SetupSignals,
    {
        {"SDK layer", StartSdk, -33, STOP_SDK},
        {"base library", StartBase, -35, STOP_BASE},
        // The GUID generator has nothing to stop.
        {"GUID generator", StartGuid, -37, STOP_BASE},
        {"automatic failover", StartFailover, -40, STOP_FAILOVER},
        {"cluster registration", StartRegistration, -50, STOP_REGISTRATION},
        {"settings", StartSettings, -55, STOP_SETTINGS},
        {"control files", StartVfs, -56, STOP_VFS},
        // The control files are registered by now: unload them.
        {"user hook", StartUserHook, -57, STOP_VFS},
        {"work queue", StartWorkQueue, -60, STOP_WORKQUEUE},
        {"resource watch", StartResourceWatch, -70, STOP_RESOURCEWATCH},
        {"status engine", StartStatus, -90, STOP_STATUS},
        {"IPC server", StartIpcServer, -100, STOP_IPC},
        {"CIM client", StartCim, -110, STOP_CIM},
        {"scan thread", StartScan, -120, STOP_SCAN},
    },
    MainLoop,
    {
        {"CScanHandler::Deinit", StopScan},
        {"ZUBCIM_Deinit", StopCim},
        {"ZUBIPC_StopServer", StopIpcServer},
        {"CZubStatus::Deinit", StopStatus},
        {"CResourceWatch::Deinit", StopResourceWatch},
        {"CWorkQueue::Deinit", StopWorkQueue},
        {"ZUBENG_StopVfs", StopVfs},
        {"CZubSettings::Deinit", StopSettings},
        {"ZUBLIB_MasterDeinit", StopRegistration},
        {"ZubAff::Deinit", StopFailover},
        {"ZUBLIB_Deinit", StopBase},
        {"ZUBENG_DeinitSDK", StopSdk},
        {"ZUBLIB_RemovePidFile", RemovePidFile},
        {"ClientFactory::clearConnections", ClearConnections},
    },
};

ZubEng::XEngineSteps ZubEng::g_xEngineSteps = ZubEng::g_xDefaultEngineSteps;
