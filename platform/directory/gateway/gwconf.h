// The gateway's configuration, dsmlv2.conf beside the program: "key = value"
// lines (uri, binddn, bindpw, timeout), '#' comments. It holds the bind
// password, so it must belong to the user running the gateway and be
// private (no group or other bits); otherwise nothing is performed.
#pragma once

#include <map>
#include <string>

// Throws XGatewayError "gatewayInternalError" when the file cannot be used.
std::map<std::string, std::string> ReadGatewayConf(const std::string& path);
