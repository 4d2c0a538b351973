// How long the directory library lets one gateway run: the gateway's own
// time-out, read where the gateway reads it, plus a grace.
#pragma once

#include <string>

namespace dsml {

// The gateway's time-out in milliseconds: "timeout" (seconds) in the
// configuration file `path`; 30 s when the file or the value cannot be used,
// as the gateway does.
long GatewayTimeoutMs(const std::string& path);

}  // namespace dsml
