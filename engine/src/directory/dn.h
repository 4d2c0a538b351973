// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// Distinguished-name text helpers of the directory helpers.
#pragma once

#include <string>

namespace ZubEng {

// The DN after its first relative name: the text after the first comma that
// is not escaped and follows the first character; "" when there is none.
std::string ParentDN(const std::string& dn);

// Same length and equal without regard to (ASCII) letter case.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

}  // namespace ZubEng
