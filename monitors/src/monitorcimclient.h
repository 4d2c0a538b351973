// The monitor's CIM client: the cluster's instance in its object manager and
// the health report on it.
#pragma once

#include <stdint.h>

#include "cimxml/cimclient.h"

class MonitorCimClient : public CimXml::IntrusiveCountableBase {
 public:
  // Connects with `callback` for the login and looks for the instance of
  // Tarvex_FarwatchCluster whose zubClusterName is `clusterName` (case
  // matters); Found() tells whether there is one. HTTPS certificates are
  // verified against `caFile` (empty: the library's default).
  MonitorCimClient(const CimXml::String& clusterName, const CimXml::String& url, const CimXml::String& nameSpace,
                   const CimXml::ClientAuthCBIFCRef& callback, const CimXml::String& caFile = CimXml::String());
  ~MonitorCimClient() override;

  bool Found() const { return m_bFound; }
  // zubReportClusterHealth on the instance: the method's return value, or
  // -1 after a CIM failure (logged).
  int ReportHealth(const CimXml::String& monitorName, const CimXml::String& clusterName, uint32_t health);

 private:
  CimXml::String m_strUrl;
  CimXml::String m_strNameSpace;
  CimXml::ClientCIMOMHandleRef m_hClient;
  CimXml::CIMInstance m_xInstance;
  bool m_bFound = false;
};
typedef CimXml::IntrusiveReference<MonitorCimClient> MonitorCimClientRef;

// Reads the credentials and makes a client for the -c cluster at `url`;
// none when plain HTTP is not allowed, the credentials cannot be read or the
// instance is not found.
MonitorCimClientRef CreateMonitorCimClient(const char* clusterDN, const CimXml::String& url);
