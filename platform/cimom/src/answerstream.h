// An enumeration's answer encoded while the provider returns its objects
// and sent in chunks of a few dozen KiB (gzip-compressed when the client
// takes it), so that the client decodes the first objects while the
// provider still builds the last ones.
#pragma once

#include <memory>
#include <string>

#include "cimxml/cimxmlcodec.h"
#include "cimxml/gzip.h"
#include "httpserver.h"

class CAnswerStream {
 public:
  // `head` names the method and message the answer belongs to; `gzip`
  // (nullptr: plain) compresses the body from the start of its stream.
  CAnswerStream(CBodySink& sink, CimXml::GzipWriter* gzip, const std::string& host,
                const CimXml::Xml::CIMResponse& head);
  // Encodes one object (nothing more after the client went away or an
  // object could not be encoded).
  void Add(const CimXml::Xml::ReturnObject& o);
  // Ends the answer as `rsp` says: its end, or its error. An error before
  // the first chunk is the whole answer; after it, it travels in the
  // trailer and the body stays cut short.
  void Finish(CimXml::Xml::CIMResponse& rsp);

 private:
  void Flush(bool last);

  CBodySink& m_sink;
  const std::string& m_host;
  const CimXml::Xml::CIMResponse& m_head;
  CimXml::GzipWriter* m_gzip;
  std::string m_buf;
  std::string m_zipped;
  bool m_open = false;    // the head is encoded
  bool m_gone = false;    // the client is gone
  std::string m_failure;  // why an object could not be encoded
};
