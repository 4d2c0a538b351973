// The resource watch's start and stop, until the real watch list is built.
#pragma once

class CResourceWatch {
 public:
  // Succeeds; there is nothing to watch yet.
  bool Init();
  void Deinit();
};

extern CResourceWatch g_cxResourceWatch;
