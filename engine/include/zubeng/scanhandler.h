// The device scan: one thread of the engine runs every rescan of the node's
// storage devices (and rebuild of the volume broker's device database) for
// all callers. A caller asks for a scan and blocks until a scan that began
// after its request has ended; requests that come close together share one
// scan.
#pragma once

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <list>

#include "zubeng/polymorph.h"

// One waiting request.
typedef struct XZUBSCANINFO {
  sem_t* pEvent;  // the caller's own semaphore, posted when its scan ended
  bool bRebuild;  // the caller wants the device database rebuilt too
} XZUBSCANINFO;

class CScanHandler : public CPolymorph {
 public:
  CScanHandler();
  ~CScanHandler() override;
  CScanHandler(const CScanHandler&) = delete;
  CScanHandler& operator=(const CScanHandler&) = delete;

  const char* Name() const override { return "CScanHandler"; }
  void Dump(void* context) const override;

  // Starts the scan thread: 0, or the translated error of the thread's
  // creation.
  uint32_t Init();
  // Stops and joins the scan thread and releases every caller still
  // waiting; from then on Scan returns at once, until the next Init. 0.
  uint32_t Deinit();
  // Asks for a scan (with a rebuild of the device database when `rebuild`)
  // and returns when a scan that began after the request has ended, whatever
  // its outcome; at once while the handler is stopping or stopped. 0.
  uint32_t Scan(bool rebuild);

  static void* ScanHandlerProc(void* handler);

 private:
  void ScanHandler();
  // Sleeps up to `seconds`; false when the handler began to stop meanwhile.
  bool Pause(unsigned seconds);

  pthread_t m_hThread;  // 0 while no thread runs
  std::atomic<bool> m_bShuttingDown;
  sem_t m_hScanEvent;   // posted once per request (and by Deinit)
  std::list<XZUBSCANINFO> m_lPending;
  pthread_mutex_t m_hMutex;  // guards the pending list and the stop below
  pthread_cond_t m_hStop;    // signalled by Deinit to end a pause early
};

// The engine's scan handler.
extern CScanHandler g_cxScanHandler;
