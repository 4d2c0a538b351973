/*
 * Wraps text in a CDATA section; each "]]>" inside is split after its "]]", so "a]]>b" gives
 * "<![CDATA[a]]]]><![CDATA[>b]]>".
 */
#include "zub/zubcdata.h"

namespace zub {

std::string CdataSection(std::string_view text) {
  std::string out = "<![CDATA[";
  out.reserve(text.size() + 12);
  size_t start = 0, hit;
  while ((hit = text.find("]]>", start)) != std::string_view::npos) {
    out.append(text, start, hit + 2 - start);
    out += "]]><![CDATA[";
    start = hit + 2;
  }
  out.append(text, start, std::string_view::npos);
  out += "]]>";
  return out;
}

}  // namespace zub
