// The health table reader: an event handler over the system's XML parser.
// Which sequence number or timestamp an element fills depends on the
// section it appears in (before "bucket", inside it, after "entries").
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>

#include "cimxml/xmlsax.h"
#include "healthtable.h"
#include "zub/zublog.h"

namespace ZubAff {

// Builds one HealthTable from parser events. Each text is routed by the tag opened last and by
// m_section: 0 before "bucket", 1 from "bucket" on, 2 from "entries" on. m_entry and m_report
// point at the entry and the report that the texts which follow will fill.
class HealthTableXMLDocumentHandler : public CimXml::SAXDocumentHandler {
 public:
  void startDocument() override {
    m_table.reset(new HealthTable);
    // The member default is ".", so clearing it makes a document with no signature element yield
    // an empty signature.
    m_table->signature.clear();
    m_section = 0;
    m_entry = nullptr;
    m_report = nullptr;
  }
  void endDocument() override {}
  void startElement(const CimXml::XMLToken& element) override {
    m_tag = element.name;
    m_open = true;
    // The "< 1" test stops a "bucket" tag that appears after "entries" from moving the section
    // back to 1.
    if (m_tag == "bucket" && m_section < 1) m_section = 1;
    if (m_tag == "entries") m_section = 2;
  }
  // Without this, text that follows a closing tag, such as whitespace, would be stored as the
  // closed element's value.
  void endElement(const CimXml::XMLToken&) override { m_open = false; }
  void characters(const CimXml::String& text) override {
    // Once Discard has dropped the table, every later text is ignored.
    if (!m_table || !m_open) return;
    HealthTable& t = *m_table;
    if (m_tag == "version") {
      // Any value other than 1, including text that is not a number (strtol gives 0), discards the
      // whole table.
      if (std::strtol(text.c_str(), nullptr, 10) != 1) {
        ZUBLIB_Log(LOG_ERR, "AffCommon(140.r862): Incorrect health table version");
        Discard();
      }
    } else if (m_tag == "originator") {
      t.originator = text;
    } else if (m_tag == "signature") {
      t.signature = text;
    } else if (m_tag == "name") {
      t.bucket.name = text;
    } else if (m_tag == "sequenceNumber") {
      uint32_t n = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
      // A sequence number found under "entries" (section 2) is dropped.
      if (m_section == 0) t.sequenceNumber = n;
      else if (m_section == 1) t.bucket.sequenceNumber = n;
    } else if (m_tag == "clusterName") {
      try {
        auto placed = t.entries.emplace(text, TableEntry());
        // A repeated name keeps the first entry; the repeat fills a scratch one.
        m_scratchEntry = TableEntry();
        m_entry = placed.second ? &placed.first->second : &m_scratchEntry;
        m_entry->clusterName = text;
        // Clears the report pointer so that timestamps arriving before the next monitorName do not
        // land on the previous entry's report.
        m_report = nullptr;
      } catch (std::exception& e) {
        ZUBLIB_Log(LOG_ERR, "AffCommon(174.r862): Caught an exception: %s", e.what());
      }
    } else if (m_tag == "connectionStatus") {
      if (m_entry) m_entry->connectionStatus = std::strtoll(text.c_str(), nullptr, 10);
    } else if (m_tag == "monitorName") {
      // A monitorName that comes before any clusterName is ignored.
      if (!m_entry) return;
      try {
        auto placed = m_entry->reports.emplace(text, HealthReport());
        m_scratchReport = HealthReport();
        m_report = placed.second ? &placed.first->second : &m_scratchReport;
        m_report->monitorName = text;
      } catch (std::exception& e) {
        ZUBLIB_Log(LOG_ERR, "AffCommon(191.r862): Caught an exception: %s", e.what());
      }
    } else if (m_tag == "indication") {
      if (m_report) m_report->indication = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    } else if (m_tag == "sec" || m_tag == "usec") {
      int64_t v = std::strtoll(text.c_str(), nullptr, 10);
      // Example: a "sec" element inside "bucket" sets bucket.timestamp.sec. In section 2 the time
      // goes to the current report, or is dropped when no report has been named yet.
      TimeVal* target = m_section == 0 ? &t.timestamp : m_section == 1 ? &t.bucket.timestamp
                        : m_report   ? &m_report->timestamp
                                     : nullptr;
      if (target) (m_tag == "sec" ? target->sec : target->usec) = v;
    }
  }

  void Discard() { m_table.reset(); }
  HealthTable* Release() { return m_table.release(); }

 private:
  std::unique_ptr<HealthTable> m_table;
  std::string m_tag;
  bool m_open = false;
  int m_section = 0;
  TableEntry* m_entry = nullptr;
  HealthReport* m_report = nullptr;
  TableEntry m_scratchEntry;
  HealthReport m_scratchReport;
};

class HealthTableXMLErrorHandler : public CimXml::SAXErrorHandler {
 public:
  explicit HealthTableXMLErrorHandler(HealthTableXMLDocumentHandler& doc) : m_doc(doc) {}
  void fatalError(const CimXml::XMLParseException& e) override {
    ZUBLIB_Log(LOG_ERR, "AffCommon(305.r862): Error parsing health table xml: %s", e.what());
    // Dropping the table here makes XMLToHealthTable's Release return null.
    m_doc.Discard();
  }

 private:
  HealthTableXMLDocumentHandler& m_doc;
};

HealthTable* XMLToHealthTable(const std::string& xml) {
  HealthTableXMLDocumentHandler doc;
  HealthTableXMLErrorHandler errors(doc);
  try {
    CimXml::XMLParserSAX::parse(xml.data(), xml.size(), doc, &errors);
  } catch (CimXml::Exception&) {
    return nullptr;  // logged by the error handler
  } catch (std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "AffCommon(305.r862): Error parsing health table xml: %s", e.what());
    return nullptr;
  }
  // Returns null when a wrong version or a parse error discarded the table; otherwise the caller
  // owns the new table.
  return doc.Release();
}

}  // namespace ZubAff
