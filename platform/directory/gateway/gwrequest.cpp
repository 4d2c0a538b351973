/*
 * Builds an XRequestNode tree from the request text by handing a CTreeBuilder to the XML scanner,
 * which calls start, chars and end for each element. The builder keeps a stack of open nodes, so
 * text goes to the innermost open element and each end closes it. The root is owned by m_root and
 * every child by its parent's children vector, while the stack holds only raw pointers. The
 * lookups compare whole strings and return the first match in document order.
 */
#include "gwrequest.h"

#include <cstring>

#include "cimxml/xmlscanner.h"
#include "gwerror.h"

namespace {

// Deeper than any filter a caller builds; it bounds the recursion that
// encodes a filter.
const size_t kMaxDepth = 128;

class CTreeBuilder : public CimXml::Xml::ScanHandler {
 public:
  void start(const char* name, const char** atts) override {
    auto node = std::make_unique<XRequestNode>();
    // Only the part after the last colon is kept, so "dsml:searchRequest" becomes "searchRequest";
    // a name without a colon stays whole.
    const char* colon = strrchr(name, ':');
    node->tag = colon ? colon + 1 : name;
    // atts is a null-terminated run of name/value pairs; a null atts gives no attributes.
    for (const char** a = atts; a && a[0]; a += 2) node->attributes.emplace_back(a[0], a[1]);
    // The pointer is taken before the move, because the move empties node.
    XRequestNode* raw = node.get();
    if (m_stack.empty()) {
      m_root = std::move(node);
    } else {
      m_stack.back()->children.push_back(std::move(node));
    }
    m_stack.push_back(raw);
  }
  void chars(const char* text, size_t len) override {
    // Text outside any element is dropped; text delivered in several pieces, or around child
    // elements, is joined into one string.
    if (!m_stack.empty()) m_stack.back()->text.append(text, len);
  }
  void end() override { m_stack.pop_back(); }

  std::unique_ptr<XRequestNode> m_root;

 private:
  std::vector<XRequestNode*> m_stack;
};

}  // namespace

const std::string* XRequestNode::Attribute(const char* name) const {
  for (const auto& a : attributes)
    if (a.first == name) return &a.second;
  return nullptr;
}

const std::string* XRequestNode::LocalAttribute(const char* name) const {
  size_t n = strlen(name);
  for (const auto& a : attributes) {
    const std::string& k = a.first;
    // The second case matches a prefixed name: for "type", "xsi:type" matches but "xtype" does
    // not, since the byte before the suffix must be ':'; k.size() > n keeps that index in range.
    if (k == name || (k.size() > n && k.compare(k.size() - n, n, name) == 0 && k[k.size() - n - 1] == ':'))
      return &a.second;
  }
  return nullptr;
}

const XRequestNode* XRequestNode::Find(const char* tag) const {
  for (const auto& c : children)
    if (c->tag == tag) return c.get();
  return nullptr;
}

std::vector<const XRequestNode*> XRequestNode::All(const char* tag) const {
  std::vector<const XRequestNode*> out;
  for (const auto& c : children)
    if (c->tag == tag) out.push_back(c.get());
  return out;
}

std::unique_ptr<XRequestNode> ParseBatchRequest(const std::string& document) {
  CTreeBuilder builder;
  try {
    // The depth limit makes the scanner reject deeper nesting before CTreeBuilder grows without
    // bound.
    CimXml::Xml::XmlScanner scanner(builder, kMaxDepth);
    scanner.feed(document.data(), document.size());
    scanner.finish();
  } catch (const CimXml::XMLParseException& e) {
    GatewayFail("malformedRequest", "request is not well-formed XML: " + e.getMessage());
  }
  // The tag has already lost its prefix, so a prefixed batchRequest root is accepted too.
  if (!builder.m_root || builder.m_root->tag != "batchRequest")
    GatewayFail("malformedRequest", "request is not a batchRequest");
  return std::move(builder.m_root);
}
