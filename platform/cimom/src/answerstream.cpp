/*
 * Streams an answer. Add encodes the response head before the first object, then each object into
 * m_buf, and flushes whenever 32 KiB or more is pending. Finish writes the closing part or one
 * complete error answer; once the sink has started, it reports an error through trailers instead.
 * Flush passes the buffer through the gzip writer when one is given and marks the client gone when
 * the sink refuses the write, after which Add and Finish do nothing.
 */
#include "answerstream.h"

#include "cimomlog.h"

using namespace CimXml;
using namespace CimXml::Xml;

namespace {

// A chunk is sent once this much is encoded.
const size_t kChunk = 32 * 1024;

// Header field text: printable ASCII as it is, the rest percent-encoded.
std::string FieldText(const std::string& s) {
  // Percent itself is encoded so the text decodes unambiguously; e.g. "50% done\n" gives "50%25
  // done%0A".
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '%') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

CAnswerStream::CAnswerStream(CBodySink& sink, GzipWriter* gzip, const std::string& host, const CIMResponse& head)
    : m_sink(sink), m_host(host), m_head(head), m_gzip(gzip) {
  m_buf.reserve(kChunk + kChunk / 2);
}

void CAnswerStream::Add(const ReturnObject& o) {
  if (m_gone || !m_failure.empty()) return;
  if (!m_open) {
    EncodeResponseOpen(m_buf, m_head);
    m_open = true;
  }
  // On an encoding error the buffer is cut back to this mark, so no half-encoded object is sent;
  // later objects are dropped and Finish reports the failure.
  size_t mark = m_buf.size();
  try {
    EncodeReturnObject(m_buf, o, m_host);
  } catch (const CimXml::Exception& e) {
    m_buf.resize(mark);
    m_failure = std::string("answer cannot be encoded: ") + e.what();
    return;
  }
  if (m_buf.size() >= kChunk) Flush(false);
}

void CAnswerStream::Finish(CIMResponse& rsp) {
  if (m_gone) return;
  if (rsp.errorCode == 0 && !m_failure.empty()) {
    CimomLog(CIMOMLOG_ERROR, "%s: %s", LogText(rsp.method).c_str(), LogText(m_failure).c_str());
    rsp.errorCode = CIM_ERR_FAILED;
    rsp.errorDescription = m_failure;
  }
  if (rsp.errorCode != 0 && m_sink.Started()) {
    m_sink.Trailer("CIMStatusCode", std::to_string(rsp.errorCode));
    m_sink.Trailer("CIMStatusCodeDescription", FieldText(rsp.errorDescription));
    return;
  }
  // With nothing sent yet, the buffered part is discarded and replaced by one complete answer,
  // e.g. for an error before the first chunk or an answer that never opened.
  if (rsp.errorCode != 0 || !m_open) {
    m_buf.clear();
    EncodeResponse(m_buf, rsp, m_host);
  } else {
    EncodeResponseClose(m_buf);
  }
  Flush(true);
}

void CAnswerStream::Flush(bool last) {
  bool sent;
  if (m_gzip) {
    m_zipped.clear();
    m_gzip->write(m_buf.data(), m_buf.size(), last, m_zipped);
    sent = m_sink.Write(m_zipped.data(), m_zipped.size());
  } else {
    sent = m_sink.Write(m_buf.data(), m_buf.size());
  }
  m_buf.clear();
  m_gone = !sent;
}
