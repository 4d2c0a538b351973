// Directory helpers: reading, writing and classifying directory objects, and control-file requests.
// Reading one value of a directory entry by its attribute's name.
#include "directory/attrs.h"

namespace ZubEng {

std::string DsmlText(const CDsmlString& text) { return std::string(text.GetString(), text.GetLength()); }

std::string FirstValue(const CDsmlEntry& entry, EAttr attr) {
  return DsmlText(entry.GetAttribute(CDsmlString(AttrName(attr))).GetStringValue());
}

}  // namespace ZubEng
