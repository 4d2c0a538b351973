#include "zubeng/work.h"

#include "zubeng/workqueue.h"

CWork::~CWork() = default;

void CWork::Destroy(bool) { delete this; }

bool CWork::IsWorkCancelled() const { return g_cxWorkQueue.IsShuttingDown(); }
