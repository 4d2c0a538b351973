// A text as one or more CDATA sections, for the documents the engine and the
// control files write.
#pragma once

#include <string>
#include <string_view>

namespace zub {

// The text inside "<![CDATA[" ... "]]>"; a "]]>" in it would end the section
// early, so it is split between two sections ("]]" in one, ">" in the next).
std::string CdataSection(std::string_view text);

}  // namespace zub
