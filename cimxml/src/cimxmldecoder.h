// The event-driven CIM-XML decoder: the elements of a document, their text
// and their ends go in, CIM objects and messages come out, with nothing else
// built on the way. Every open element has a frame that knows what it builds
// and where the result goes. Expat feeds it while a message arrives; the
// element-tree entry points replay their tree into it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "cimxml/cimxmlcodec.h"

namespace CimXml {
namespace Xml {

// What the document (or the replayed element) must be.
enum class Expect : uint8_t {
  Request, Response, Value, InstanceName, Path, Namespace, Property, Instance, Class, ParamValue, Embedded
};

class Decoder {
 public:
  // `emb` counts the embedded objects around the document; `valueType` is
  // the type of an Expect::Value.
  Decoder(Expect expect, int emb, CIMType valueType = CIMNULL);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  // The events, in document order. They throw the library's exceptions for
  // what is not CIM-XML; the decoder is of no further use then.
  void start(const char* name, const char** atts);
  void chars(const char* text, size_t len);
  void end();

  // After a failure inside a response body its ERROR still counts, as it
  // makes the rest of the body irrelevant: these follow the elements after
  // the failure, and rescued() tells that the response is that error.
  void startAfterFailure(const char* name, const char** atts);
  void endAfterFailure();
  bool rescued() const;
  bool gotRoot() const;
  // Objects of IRETURNVALUE go to `sink` once whole instead of into the
  // response.
  void setObjectSink(std::function<void(ReturnObject&&)> sink);

  // The result, by what was expected.
  CIMRequest& request();
  CIMResponse& response();
  CIMValue& value();
  CIMObjectPath& path();
  String& text();
  CIMProperty& property();
  CIMInstance& instance();
  CIMClass& cls();
  CIMParamValue& param();
  bool isInstance() const;  // Expect::Embedded: an instance, not a class

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

// The value of an embedded object (an INSTANCE or a CLASS) written as
// `text`; `emb` embedded objects are around it already.
CIMValue EmbeddedFromText(const String& text, int emb, bool* isInstance);

}  // namespace Xml
}  // namespace CimXml
