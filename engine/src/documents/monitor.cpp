// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// The monitor document.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "documents/common.h"
#include "documents/handlers.h"
#include "zub/zuberror.h"
#include "zubeng/xmldocs.h"

namespace {

const char kEnabledTrue[] = "true";

bool BuildMonitorXml(const _XZUBMONITOR* monitor, bool escapeQuotes, std::string* out) {
  // With escapeQuotes every attribute quote becomes a backslash and a quote, so enabled="true" is
  // written as enabled=\"true\".
  const char* q = escapeQuotes ? "\\\"" : "\"";
  std::string& d = *out;
  d = "<monitor enabled=";
  d += q;
  d += monitor->dwFlags & 0x01 ? kEnabledTrue : "false";
  d += q;
  // Bits 0x02 and 0x04 pick the platform together; with neither set no platform attribute is
  // written, and the reader then sets neither bit.
  switch (monitor->dwFlags & 0x06) {
    case 0x02: d += std::string(" platform=") + q + "linux" + q; break;
    case 0x04: d += std::string(" platform=") + q + "borvane" + q; break;
    case 0x06: d += std::string(" platform=") + q + "all" + q; break;
    default: break;
  }
  d += "><name>";
  if (!ZubEng::AppendXmlText(&d, ZubEng::FieldText(monitor->szName, sizeof monitor->szName))) return false;
  d += "</name><parameter>";
  if (!ZubEng::AppendXmlText(&d, monitor->pszParams)) return false;
  d += "</parameter><clusters>";
  // At most four clusters are written, stopping at the first empty name, so an empty slot hides
  // every cluster after it.
  for (int i = 0; i < 4 && monitor->aszClusters[i][0]; ++i) {
    d += "<cluster>";
    if (!ZubEng::AppendXmlText(&d, ZubEng::FieldText(monitor->aszClusters[i], ZUB_NAME_SIZE)))
      return false;
    d += "</cluster>";
  }
  d += "</clusters><indicationMax>" + std::to_string(monitor->dwIndicationMax) +
       "</indicationMax><looksAlive>" + std::to_string(monitor->dwLooksAlive) +
       "</looksAlive><isAlive>" + std::to_string(monitor->dwIsAlive) + "</isAlive></monitor>";
  return true;
}

}  // namespace

MonitorXMLHandler::MonitorXMLHandler(_XZUBMONITOR* monitor)
    : CXmlHandlerBase("XmlTools(890.r862): Error parsing monitor xml"), m_pxMonitor(monitor) {}

void MonitorXMLHandler::OnStart() {
  if (TokenName() != "monitor") return;
  // Only the attributes the base saved can be seen, so any past the tenth are not checked at all.
  for (size_t i = 0; i < AttributeCount() && i < kSavedAttributes; ++i) {
    const auto& a = Attribute(i);
    if (a.first == "enabled") {
      // Any enabled value other than false keeps the 0x01 that ZUBLIB_ParseMonitorXML set.
      if (a.second == "false") m_pxMonitor->dwFlags &= ~0x01u;
    } else if (a.first == "platform" && a.second == "linux") {
      // Platform bits are ORed in, so two platform attributes combine: linux and borvane together
      // give 0x06, the same as all.
      m_pxMonitor->dwFlags |= 0x02;
    } else if (a.first == "platform" && a.second == "borvane") {
      m_pxMonitor->dwFlags |= 0x04;
    } else if (a.first == "platform" && a.second == "all") {
      m_pxMonitor->dwFlags |= 0x06;
    } else {
      // Any other attribute name, or a platform value not listed, makes the document invalid.
      SetError(ERR_INVALID_XML);
    }
  }
}

bool SetMonitorField(_XZUBMONITOR* monitor, const std::string& element, const std::string& text, uint32_t* error) {
  *error = ERR_SUCCESS;
  if (element == "name") {
    // A name that does not fit is refused with ERR_INVALID_PARAMETER rather than cut.
    if (!ZubEng::SetName(monitor->szName, sizeof monitor->szName, text)) *error = ERR_INVALID_PARAMETER;
  } else if (element == "indicationMax") {
    // strtol without checks: non-numeric text gives 0 and "-1" becomes 0xFFFFFFFF after the cast.
    monitor->dwIndicationMax = static_cast<uint32_t>(strtol(text.c_str(), nullptr, 10));
  } else if (element == "looksAlive") {
    monitor->dwLooksAlive = static_cast<uint32_t>(strtol(text.c_str(), nullptr, 10));
  } else if (element == "isAlive") {
    monitor->dwIsAlive = static_cast<uint32_t>(strtol(text.c_str(), nullptr, 10));
  } else if (element == "parameter") {
    *error = ZubEng::SetHeapText(&monitor->pszParams, text);
  } else {
    // false lets the caller try its own elements; true means the element was handled here, even
    // when *error is set.
    return false;
  }
  return true;
}

void MonitorXMLHandler::OnText(const std::string& text) {
  const std::string& element = TokenName();
  uint32_t error;
  if (SetMonitorField(m_pxMonitor, element, text, &error)) {
    SetError(error);
  } else if (element == "cluster") {
    // Clusters fill the four slots in order; a fifth one makes the document invalid.
    if (m_nClusters >= 4) {
      SetError(ERR_INVALID_XML);
    } else if (!ZubEng::SetName(m_pxMonitor->aszClusters[m_nClusters], ZUB_NAME_SIZE, text)) {
      SetError(ERR_INVALID_PARAMETER);
    } else {
      ++m_nClusters;
    }
  } else {
    // Text handed on for any element not named above is an error.
    SetError(ERR_INVALID_XML);
  }
}

extern "C" uint32_t ZUBLIB_ParseMonitorXML(const char* text, _XZUBMONITOR* monitor) {
  if (!text || !monitor) return ERR_INVALID_PARAMETER;
  // Enabled unless the document says false, with no platform bits; this must come before the
  // reader, which only clears or adds bits.
  monitor->dwFlags = 0x01;
  MonitorXMLHandler handler(monitor);
  return ZubEng::RunSaxReader(text, strlen(text), &handler);
}

extern "C" char* ZUBLIB_MonitorToXML(const _XZUBMONITOR* monitor, int escapeQuotes) {
  return ZubEng::DocumentCopy(monitor, escapeQuotes, BuildMonitorXml);
}

extern "C" unsigned long ZUBLIB_MonitorXMLLength(const _XZUBMONITOR* monitor, int escapeQuotes) {
  return ZubEng::DocumentLength(monitor, escapeQuotes, BuildMonitorXml);
}
