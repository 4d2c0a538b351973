// The engine's IPC consumer thread body, until the request intake is built.
#pragma once

extern "C" void ZUBENG_IpcConsumer(long channel);
