// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// The set-cluster-info request: enabled flag, transformation rules and the
// failover settings of a cluster in one document.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "documents/common.h"
#include "documents/handlers.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"
#include "zubeng/guid.h"
#include "zubeng/xmldocs.h"

namespace {

// dwOperator stores an index into this array. A construct's operator attribute becomes the
// position of its match, so "gt" gives 2; an unlisted value keeps the default of 3.
const char* const kOperators[] = {"lt", "lteq", "gt", "gteq", "eq"};

// The request is the content of an element, which may be several elements
// side by side: it is read inside an element of its own, which no state
// acts on.
const char kFragmentOpen[] = "<zubSetClusterInfoContent>";
const char kFragmentClose[] = "</zubSetClusterInfoContent>";

}  // namespace

// The handler writes straight into the caller's cluster record while parsing and never frees that
// record itself.
SetClusterInfoXMLHandler::SetClusterInfoXMLHandler(_XZUBCLUSTER* cluster)
    : CXmlHandlerBase("XmlTools(583.r862): Error parsing set cluster info xml"), m_pxCluster(cluster) {}

// Frees only records that were started but never linked into the cluster. OnEnd nulls each pointer
// once it hands its record over, so linked records are not freed twice.
SetClusterInfoXMLHandler::~SetClusterInfoXMLHandler() {
  ZUBLIB_FreeXform(m_pxXform, 0);
  ZUBLIB_FreeMonitor(m_pxMonitor);
  ZUBLIB_FreeRuleConstruct(m_pxConstruct);
  ZUBLIB_FreeRule(m_pxRule);
}

void SetClusterInfoXMLHandler::Fail(const char* line, uint32_t code) {
  ZUBLIB_Log(LOG_ERR, "%s", line);
  SetError(code);
}

// Acts on start tags by state, following the nesting TOP, then xforms or affSettings, then
// monitors or rules, then rule, constructs and construct. A start tag that is not expected in the
// current state is ignored. Each record element frees any record left over from an unfinished
// earlier one before it allocates a new one.
void SetClusterInfoXMLHandler::OnStart() {
  const std::string& element = TokenName();
  switch (m_eState) {
    case TOP:
      if (element == "enabled") {
        // The start tag alone sets bit 0x01, so even an empty <enabled/> turns it on.
        m_pxCluster->dwFlags |= 0x01;
      } else if (element == "xforms") {
        m_eState = XFORMS;
      } else if (element == "affSettings") {
        // Only a first attribute of exactly enabled="true" sets 0x10; any other attribute, or
        // none, clears it.
        if (AttributeCount() >= 1 && Attribute(0).first == "enabled" && Attribute(0).second == "true")
          m_pxCluster->dwFlags |= 0x10;
        else
          m_pxCluster->dwFlags &= ~0x10u;
        m_eState = AFF;
      }
      break;
    case XFORMS:
      if (element == "xform") {
        ZUBLIB_FreeXform(m_pxXform, 0);
        m_pxXform = ZUBLIB_AllocXform();
        if (!m_pxXform) return SetError(ERR_NO_MEMORY);
        // Each xform gets a fresh GUID as its key; a failure leaves the state at XFORMS.
        uint32_t err = ZUBENG_CreateGuid(&m_pxXform->xKey);
        if (err) return SetError(err);
        m_eState = XFORM;
      }
      break;
    case AFF:
      if (element == "monitors" || element == "rules") {
        // Without operation="add" as the first attribute, the cluster's existing list is freed, so
        // the request replaces it. With it, new entries are pushed in front of the existing ones.
        bool add = AttributeCount() >= 1 && Attribute(0).first == "operation" && Attribute(0).second == "add";
        if (element == "monitors") {
          if (!add) {
            ZUBLIB_FreeMonitor(m_pxCluster->pMonitors);
            m_pxCluster->pMonitors = nullptr;
          }
          m_eState = MONITORS;
        } else {
          if (!add) {
            ZUBLIB_FreeRule(m_pxCluster->pRules);
            m_pxCluster->pRules = nullptr;
          }
          m_eState = RULES;
        }
      }
      break;
    case MONITORS:
      if (element == "monitor") {
        ZUBLIB_FreeMonitor(m_pxMonitor);
        m_pxMonitor = ZUBLIB_AllocMonitor();
        if (!m_pxMonitor) return SetError(ERR_NO_MEMORY);
        // m_nClusters counts this monitor's <cluster> children, up to 4.
        m_nClusters = 0;
        // Starts at 0x07, and each attribute clears bits. enabled="false" clears 0x01; platform
        // linux clears 0x04, borvane clears 0x02, none clears both, and all clears nothing. For
        // example, platform="linux" leaves 0x03.
        m_pxMonitor->dwFlags = 0x07;
        // Only the first kSavedAttributes attributes are looked at. Any name other than enabled or
        // platform fails the whole request.
        for (size_t i = 0; i < AttributeCount() && i < kSavedAttributes; ++i) {
          const auto& a = Attribute(i);
          if (a.first == "enabled") {
            if (a.second == "false") m_pxMonitor->dwFlags &= ~0x01u;
          } else if (a.first == "platform") {
            if (a.second == "linux") {
              m_pxMonitor->dwFlags &= ~0x04u;
            } else if (a.second == "borvane") {
              m_pxMonitor->dwFlags &= ~0x02u;
            } else if (a.second == "none") {
              m_pxMonitor->dwFlags &= ~0x06u;
            } else if (a.second != "all") {
              return Fail("XmlTools(380.r862): Invalid platform value.", ERR_INVALID_XML);
            }
          } else {
            return Fail("XmlTools(387.r862): Unknown attribute.", ERR_INVALID_XML);
          }
        }
        m_eState = MONITOR;
      }
      break;
    case RULES:
      if (element == "rule") {
        ZUBLIB_FreeRule(m_pxRule);
        m_pxRule = ZUBLIB_AllocRule();
        if (!m_pxRule) return SetError(ERR_NO_MEMORY);
        m_eState = RULE;
      }
      break;
    case RULE:
      if (element == "constructs") m_eState = CONSTRUCTS;
      break;
    case CONSTRUCTS:
      if (element == "construct") {
        ZUBLIB_FreeRuleConstruct(m_pxConstruct);
        m_pxConstruct = ZUBLIB_AllocRuleConstruct();
        if (!m_pxConstruct) return SetError(ERR_NO_MEMORY);
        // The first attribute must be type. "connection" gives type 0 and any other value gives 1.
        if (AttributeCount() < 1 || Attribute(0).first != "type")
          return Fail("XmlTools(434.r862): Invalid tag.", ERR_INVALID_XML);
        m_pxConstruct->dwType = Attribute(0).second == "connection" ? 0 : 1;
        // The default of 3 ("gteq") holds unless a second attribute named operator matches an
        // entry of kOperators.
        m_pxConstruct->dwOperator = 3;
        if (AttributeCount() >= 2 && Attribute(1).first == "operator") {
          for (uint32_t i = 0; i < 5; ++i)
            if (Attribute(1).second == kOperators[i]) m_pxConstruct->dwOperator = i;
        }
        m_eState = CONSTRUCT;
      }
      break;
    case XFORM:
    case MONITOR:
    case CONSTRUCT:
      break;  // their children are read as text
  }
}

void SetClusterInfoXMLHandler::OnEnd(const std::string& name) {
  // End tags are acted on by name whatever the state; those that complete a
  // record only when one was started.
  if (name == "xforms") {
    m_eState = TOP;
  } else if (name == "xform") {
    if (!m_pxXform) return;
    // An xform without a description gets an empty one, so a linked xform never has a null
    // pszDescription.
    if (!m_pxXform->pszDescription) {
      uint32_t err = ZubEng::SetHeapText(&m_pxXform->pszDescription, "");
      if (err) return SetError(err);
    }
    // Each completed record is pushed onto the front of its list, so a cluster's lists hold new
    // records in reverse document order.
    m_pxXform->pNext = m_pxCluster->pXforms;
    m_pxCluster->pXforms = m_pxXform;
    m_pxXform = nullptr;
    m_eState = XFORMS;
  } else if (name == "affSettings") {
    m_eState = TOP;
  } else if (name == "monitors") {
    m_eState = AFF;
  } else if (name == "monitor") {
    // A monitor is linked only if it was opened in the MONITOR state and has non-zero
    // dwIndicationMax, dwLooksAlive and dwIsAlive. Otherwise the request fails, and the record is
    // left for the destructor or the next <monitor> to free.
    if (m_eState != MONITOR || !m_pxMonitor) return;
    if (!m_pxMonitor->dwIndicationMax || !m_pxMonitor->dwLooksAlive || !m_pxMonitor->dwIsAlive)
      return Fail("XmlTools(503.r862): Monitor specification incomplete.", ERR_INVALID_XML);
    m_pxMonitor->pNext = m_pxCluster->pMonitors;
    m_pxCluster->pMonitors = m_pxMonitor;
    m_pxMonitor = nullptr;
    m_eState = MONITORS;
  } else if (name == "rules") {
    m_eState = AFF;
  } else if (name == "rule") {
    if (!m_pxRule) return;
    m_pxRule->pNext = m_pxCluster->pRules;
    m_pxCluster->pRules = m_pxRule;
    m_pxRule = nullptr;
    m_eState = RULES;
  } else if (name == "constructs") {
    m_eState = RULE;
  } else if (name == "construct") {
    // A construct can only be attached to an open rule; without one it stays pending.
    if (!m_pxConstruct || !m_pxRule) return;
    m_pxConstruct->pNext = m_pxRule->pConstructs;
    m_pxRule->pConstructs = m_pxConstruct;
    m_pxConstruct = nullptr;
    m_eState = CONSTRUCTS;
  }
}

void SetClusterInfoXMLHandler::OnText(const std::string& text) {
  // Text of whitespace only, such as indentation between tags, is skipped before any state checks.
  if (ZubEng::IsWhiteSpace(text)) return;
  // TokenName is the element that holds this text, and the state says which pending record that
  // element fills.
  const std::string& element = TokenName();
  switch (m_eState) {
    case TOP:
      if (element == "enabled") m_pxCluster->dwFlags |= 0x01;
      break;
    case XFORM:
      if (!m_pxXform) break;
      if (element == "search") {
        // When search has exactly one attribute, it must be regex, and its value sets dwRegex;
        // with no attributes, dwRegex is left as it was.
        if (AttributeCount() == 1) {
          if (Attribute(0).first != "regex")
            return Fail("XmlTools(141.r862): Expecting regex attribute", ERR_INVALID_XML);
          m_pxXform->dwRegex = Attribute(0).second == "true" ? 1 : 0;
        }
        SetError(ZubEng::SetHeapText(&m_pxXform->pszSearch, text));
      } else if (element == "replace") {
        SetError(ZubEng::SetHeapText(&m_pxXform->pszReplace, text));
      } else if (element == "description") {
        SetError(ZubEng::SetHeapText(&m_pxXform->pszDescription, text));
      }
      break;
    case MONITOR: {
      if (!m_pxMonitor) break;
      uint32_t error;
      // SetMonitorField is tried first, and only an element it does not take is checked as
      // cluster; anything else fails.
      if (SetMonitorField(m_pxMonitor, element, text, &error)) {
        SetError(error);
      } else if (element == "cluster") {
        // At most 4 cluster names fit in a monitor, so a fifth fails the request.
        if (m_nClusters >= 4) return Fail("XmlTools(199.r862): Too many clusters.", ERR_INVALID_XML);
        if (!ZubEng::SetName(m_pxMonitor->aszClusters[m_nClusters], ZUB_NAME_SIZE, text))
          return SetError(ERR_INVALID_PARAMETER);
        ++m_nClusters;
      } else {
        Fail("XmlTools(218.r862): Invalid tag.", ERR_INVALID_XML);
      }
      break;
    }
    case RULE:
      if (!m_pxRule) break;
      if (element == "cluster")
        ZubEng::SetNameCut(m_pxRule->szCluster, sizeof m_pxRule->szCluster, text);
      else
        Fail("XmlTools(231.r862): Invalid tag.", ERR_INVALID_XML);
      break;
    case CONSTRUCT:
      if (!m_pxConstruct) break;
      if (element == "monitor")
        ZubEng::SetNameCut(m_pxConstruct->szMonitor, sizeof m_pxConstruct->szMonitor, text);
      else if (element == "value")
        m_pxConstruct->nValue = static_cast<int32_t>(strtol(text.c_str(), nullptr, 10));
      else
        Fail("XmlTools(248.r862): Invalid tag.", ERR_INVALID_XML);
      break;
    case XFORMS:
    case AFF:
    case MONITORS:
    case RULES:
    case CONSTRUCTS:
      // Non-blank text directly inside a list element such as <xforms> or <rules> fails the
      // request.
      Fail("XmlTools(254.r862): Unknown state.", ERR_INVALID_XML);
      break;
  }
}

extern "C" uint32_t ZUBLIB_ParseSetClusterInfoXML(const char* text, _XZUBCLUSTER* cluster) {
  // Before parsing, the cluster's xforms are freed and bit 0x01 is cleared, so the document
  // replaces both even if parsing later fails. Monitors and rules are replaced only when their
  // list elements appear without operation="add".
  if (!text || !cluster) return ERR_INVALID_PARAMETER;
  ZUBLIB_FreeXform(cluster->pXforms, 1);
  cluster->pXforms = nullptr;
  cluster->dwFlags &= ~0x01u;
  try {
    // Any CDATA wrapper is removed, then the content is put inside one root element. For example,
    // "<enabled/><xforms>…</xforms>" then parses as a single document holding both.
    std::string content = ZubEng::UnwrapCdata(text, strlen(text));
    std::string document = kFragmentOpen + content + kFragmentClose;
    SetClusterInfoXMLHandler handler(cluster);
    return ZubEng::RunSaxReader(document.data(), document.size(), &handler);
  } catch (std::bad_alloc&) {
    return ERR_NO_MEMORY;
  }
}
