// Documents: the engine's XML documents, as the directory stores them and requests carry them.
// The SAX readers of the monitor, rule and set-cluster-info documents.
#pragma once

#include <stdint.h>

#include <string>

#include "documents/common.h"
#include "zub/zubrecords.h"

// The monitor's fields that the monitor and set-cluster-info documents read
// alike (name, indicationMax, looksAlive, isAlive, parameter): false when
// `element` is none of them; *error is 0 or the code the reader sets.
bool SetMonitorField(_XZUBMONITOR* monitor, const std::string& element, const std::string& text, uint32_t* error);

// Fills one monitor record: flags 0x01 and no clusters to begin with.
class MonitorXMLHandler : public ZubEng::CXmlHandlerBase {
 public:
  explicit MonitorXMLHandler(_XZUBMONITOR* monitor);

 protected:
  void OnStart() override;
  void OnEnd(const std::string& name) override {}
  void OnText(const std::string& text) override;

 private:
  _XZUBMONITOR* m_pxMonitor;
  uint32_t m_nClusters = 0;
};

// Fills one rule record; constructs go to the front of its list as their end
// tags come.
class RuleXMLHandler : public ZubEng::CXmlHandlerBase {
 public:
  explicit RuleXMLHandler(_XZUBRULE* rule);
  ~RuleXMLHandler() override;  // frees a construct started and not ended

 protected:
  void OnStart() override;
  void OnEnd(const std::string& name) override;
  void OnText(const std::string& text) override;

 private:
  _XZUBRULE* m_pxRule;
  _XZUBRULECONSTRUCT* m_pxConstruct = nullptr;
};

// Applies a set-cluster-info request to a cluster record, element by element
// through a small state machine (see the states below).
class SetClusterInfoXMLHandler : public ZubEng::CXmlHandlerBase {
 public:
  explicit SetClusterInfoXMLHandler(_XZUBCLUSTER* cluster);
  ~SetClusterInfoXMLHandler() override;  // frees records started and not finished

 protected:
  void OnStart() override;
  void OnEnd(const std::string& name) override;
  void OnText(const std::string& text) override;

 private:
  enum EState {
    TOP = 0,
    XFORMS = 1,
    XFORM = 2,
    AFF = 3,
    MONITORS = 4,
    MONITOR = 5,
    RULES = 6,
    RULE = 7,
    CONSTRUCTS = 8,
    CONSTRUCT = 9,
  };
  void Fail(const char* line, uint32_t code);

  _XZUBCLUSTER* m_pxCluster;
  EState m_eState = TOP;
  uint32_t m_nClusters = 0;
  _XZUBXFORM* m_pxXform = nullptr;
  _XZUBMONITOR* m_pxMonitor = nullptr;
  _XZUBRULE* m_pxRule = nullptr;
  _XZUBRULECONSTRUCT* m_pxConstruct = nullptr;
};
