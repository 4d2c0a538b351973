// The "name = value" lines of a small configuration file: '#' starts a
// comment line, white space around names and values does not count, a line
// without '=' is passed over, and of a name given twice the last line wins.
// The directory gateway and the directory library both read the gateway's
// file through it, so both take it the same way.
#pragma once

#include <map>
#include <string>

namespace zub {

std::map<std::string, std::string> ParseConfLines(const std::string& text);

}  // namespace zub
