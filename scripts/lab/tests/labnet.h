// The second octet of a test lab's addresses (ZUB_LAB_NET), held for this
// process tree: labs of tests that run at once never meet on one address,
// as they could when each took its octet from a digest of its folder.
#pragma once

#include <sys/random.h>

#include <string>

#include "zubtest/zubipckey.h"

// "ZUB_LAB_NET=N" for a free N of 1-254 (0 is a person's lab), or "" when
// every one is held.
inline std::string ClaimLabNet() {
  unsigned start = 0;
  while (getrandom(&start, sizeof start, 0) != sizeof start) {
  }
  for (unsigned i = 0; i < 254; ++i) {
    const unsigned net = (start + i) % 254 + 1;
    if (zubtest::ClaimName("zub-lab-net-" + std::to_string(net)))
      return "ZUB_LAB_NET=" + std::to_string(net);
  }
  return "";
}
