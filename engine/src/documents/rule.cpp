// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// The failover rule document.
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>

#include "documents/common.h"
#include "documents/handlers.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/xmldocs.h"

namespace {

// Indexed by dwOperator; the reader stores the index of the matching name.
const char* const kOperators[] = {"lt", "lteq", "gt", "gteq", "eq"};

bool BuildRuleXml(const _XZUBRULE* rule, bool escapeQuotes, std::string* out) {
  const char* q = escapeQuotes ? "\\\"" : "\"";
  std::string& d = *out;
  d = "<rule><cluster>";
  if (!ZubEng::AppendXmlText(&d, ZubEng::FieldText(rule->szCluster, sizeof rule->szCluster))) return false;
  d += "</cluster><constructs>";
  for (const _XZUBRULECONSTRUCT* c = rule->pConstructs; c; c = c->pNext) {
    d += std::string("<construct type=") + q + (c->dwType == 1 ? "indication" : "connection") + q +
         " operator=" + q + (c->dwOperator < 4 ? kOperators[c->dwOperator] : "eq") + q + ">";
    if (c->dwType == 1) {
      d += "<monitor>";
      if (!ZubEng::AppendXmlText(&d, ZubEng::FieldText(c->szMonitor, sizeof c->szMonitor))) return false;
      d += "</monitor>";
    }
    d += "<value>" + std::to_string(c->nValue) + "</value></construct>";
  }
  d += "</constructs></rule>";
  return true;
}

}  // namespace

RuleXMLHandler::RuleXMLHandler(_XZUBRULE* rule)
    : CXmlHandlerBase("XmlTools(737.r862): Error parsing rule xml"), m_pxRule(rule) {}

RuleXMLHandler::~RuleXMLHandler() { ZUBLIB_FreeRuleConstruct(m_pxConstruct); }

void RuleXMLHandler::OnStart() {
  if (TokenName() != "construct") return;
  // A construct inside another one replaces it.
  ZUBLIB_FreeRuleConstruct(m_pxConstruct);
  m_pxConstruct = ZUBLIB_AllocRuleConstruct();
  if (!m_pxConstruct) return SetError(ERR_NO_MEMORY);
  // Type and operator are looked for only as the first and second attribute; anywhere else they
  // are ignored and the construct keeps its allocated values.
  if (AttributeCount() >= 1 && Attribute(0).first == "type") {
    if (Attribute(0).second == "connection") {
      m_pxConstruct->dwType = 0;
    } else if (Attribute(0).second == "indication") {
      m_pxConstruct->dwType = 1;
    } else {
      // The construct stays in m_pxConstruct and the destructor frees it, since nothing more is
      // handed on after the error.
      return SetError(ERR_INVALID_XML);
    }
  }
  if (AttributeCount() >= 2 && Attribute(1).first == "operator") {
    for (uint32_t i = 0; i < 5; ++i)
      if (Attribute(1).second == kOperators[i]) m_pxConstruct->dwOperator = i;
  }
}

void RuleXMLHandler::OnEnd(const std::string& name) {
  if (name != "construct" || !m_pxConstruct) return;
  // Prepending reverses document order: constructs A then B are listed B, A, so writing a rule and
  // reading it back reverses its list.
  m_pxConstruct->pNext = m_pxRule->pConstructs;
  m_pxRule->pConstructs = m_pxConstruct;
  m_pxConstruct = nullptr;
}

void RuleXMLHandler::OnText(const std::string& text) {
  const std::string& element = TokenName();
  if (element == "cluster") {
    // A cluster name that is too long is cut to sizeof - 1 bytes without an error, unlike the
    // monitor reader.
    ZubEng::SetNameCut(m_pxRule->szCluster, sizeof m_pxRule->szCluster, text);
  } else if (!m_pxConstruct) {
    return;  // a construct's children outside a construct have nothing to fill
  } else if (element == "monitor") {
    ZubEng::SetNameCut(m_pxConstruct->szMonitor, sizeof m_pxConstruct->szMonitor, text);
  } else if (element == "value") {
    // Non-numeric text gives 0.
    m_pxConstruct->nValue = static_cast<int32_t>(strtol(text.c_str(), nullptr, 10));
  }
}

extern "C" uint32_t ZUBLIB_ParseRuleXML(const char* text, _XZUBRULE* rule) {
  if (!text || !rule) return ERR_INVALID_PARAMETER;
  // Constructs are added in front of whatever list the rule already holds; the record is not
  // cleared first.
  RuleXMLHandler handler(rule);
  return ZubEng::RunSaxReader(text, strlen(text), &handler);
}

extern "C" char* ZUBLIB_RuleToXML(const _XZUBRULE* rule, int escapeQuotes) {
  return ZubEng::DocumentCopy(rule, escapeQuotes, BuildRuleXml);
}

extern "C" unsigned long ZUBLIB_RuleXMLLength(const _XZUBRULE* rule, int escapeQuotes) {
  return ZubEng::DocumentLength(rule, escapeQuotes, BuildRuleXml);
}
