// The request document as a small tree, read with the CIM-XML pull scanner:
// element names without their prefix, attributes as written, and each
// element's own text (references resolved, CDATA unwrapped).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct XRequestNode {
  std::string tag;  // local name
  std::vector<std::pair<std::string, std::string>> attributes;
  std::vector<std::unique_ptr<XRequestNode>> children;
  std::string text;

  // The attribute called exactly `name`, or nullptr.
  const std::string* Attribute(const char* name) const;
  // The first attribute whose local name is `name` (xsi:type for "type").
  const std::string* LocalAttribute(const char* name) const;
  const XRequestNode* Find(const char* tag) const;
  std::vector<const XRequestNode*> All(const char* tag) const;
};

// The batchRequest of a document; throws XGatewayError "malformedRequest"
// when the document is not well-formed or has another root.
std::unique_ptr<XRequestNode> ParseBatchRequest(const std::string& document);
