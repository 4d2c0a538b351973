// Work queue: the engine's prioritised work items and the threads that run them.
// The work item base: its end and its cancel check.
#include "zubeng/work.h"

#include "zubeng/workqueue.h"

CWork::~CWork() = default;

void CWork::Destroy(bool) { delete this; }

bool CWork::IsWorkCancelled() const { return g_cxWorkQueue.IsShuttingDown(); }
