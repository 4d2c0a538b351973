// The monitor's CIM client and its creation with the stored credentials.
#include "monitorcimclient.h"

#include <strings.h>

#include <cstdlib>
#include <exception>
#include <string>

#include "credentials.h"
#include "monitor.h"
#include "zub/zublog.h"
#include "zub/zubproc.h"

using CimXml::String;

namespace {

// The CIM class whose instances are searched for the cluster.
const char kClass[] = "Tarvex_FarwatchCluster";
// Applied separately to connect, send and receive.
const int kTimeoutSeconds = 10;

// A value of the settings file that the engine writes ("" when unset).
std::string Setting(const char* key) {
  // The string returned is copied and then released with free. A non-zero status or a null value
  // gives "", so an unset key and an empty one look the same.
  char* value = nullptr;
  if (ZUBLIB_GetStringSetting(key, &value) != 0 || !value) return std::string();
  std::string text(value);
  std::free(value);
  return text;
}

}  // namespace

// The first enumerated instance whose zubClusterName is a non-null string equal to `clusterName`
// is kept. Any CIM failure is logged and leaves Found() false; nothing is thrown out of the
// constructor.
MonitorCimClient::MonitorCimClient(const String& clusterName, const String& url, const String& nameSpace,
                                   const CimXml::ClientAuthCBIFCRef& callback, const String& caFile)
    : m_strUrl(url), m_strNameSpace(nameSpace) {
  try {
    CimXml::SSLClientOptions tls;
    tls.caFile = caFile;
    m_hClient = CimXml::ClientCIMOMHandle::createFromURL(url, callback, tls);
    CimXml::CIMProtocolIFCRef protocol = m_hClient->getWBEMProtocolHandler();
    protocol->setConnectTimeout(kTimeoutSeconds);
    protocol->setSendTimeout(kTimeoutSeconds);
    protocol->setReceiveTimeout(kTimeoutSeconds);
    CimXml::CIMInstanceEnumeration instances =
        m_hClient->enumInstances(m_strNameSpace, kClass, true, false, false, false, nullptr);
    while (instances.hasMoreElements()) {
      CimXml::CIMInstance instance = instances.nextElement();
      CimXml::CIMValue name = instance.getPropertyValue("zubClusterName");
      // Checking the type first keeps a non-string value from being compared as text.
      if (!name.isNull() && name.getType() == CimXml::CIMType::STRING && name.toStringValue() == clusterName) {
        m_xInstance = instance;
        m_bFound = true;
        return;
      }
    }
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "MonitorCimClient(76.r862): Problem getting instances of class: %s", e.what());
    return;
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "MonitorCimClient(81.r862): Problem getting instances of class.");
    return;
  }
  // Reached only when enumeration finished without a match.
  ZUBLIB_Log(LOG_ERR, "MonitorCimClient(103.r862): Instance not found in CIMOM.");
}

MonitorCimClient::~MonitorCimClient() {}

// The three in-parameters and the path built from the found instance go to zubReportClusterHealth.
// An exception yields -1, which the measuring loop takes as a reason to drop this client.
int MonitorCimClient::ReportHealth(const String& monitorName, const String& clusterName, uint32_t health) {
  try {
    CimXml::CIMParamValueArray in, out;
    in.push_back(CimXml::CIMParamValue("strMonitorName", CimXml::CIMValue(monitorName)));
    in.push_back(CimXml::CIMParamValue("strClusterName", CimXml::CIMValue(clusterName)));
    in.push_back(CimXml::CIMParamValue("nHealth", CimXml::CIMValue(health)));
    CimXml::CIMObjectPath path(m_strNameSpace, m_xInstance);
    CimXml::CIMValue result = m_hClient->invokeMethod(m_strNameSpace, path, "zubReportClusterHealth", in, out);
    // A null result counts as 0.
    if (result.isNull()) return 0;
    // The result text is read as a decimal number; text that does not start with digits gives 0.
    return static_cast<int>(std::strtol(result.toString().c_str(), nullptr, 10));
  } catch (const std::exception& e) {
    ZUBLIB_Log(LOG_ERR, "MonitorCimClient(128.r862): Problem reporting health: %s", e.what());
  } catch (...) {
    ZUBLIB_Log(LOG_ERR, "MonitorCimClient(133.r862): Problem reporting health.");
  }
  return -1;
}

// Each client gets its own freshly filled callback, because the callback hands out its credentials
// only once.
MonitorCimClientRef CreateMonitorCimClient(const char* clusterDN, const String& url) {
  // Credentials go over plain HTTP only where the engine's own setting
  // allows it.
  if (strncasecmp(url.c_str(), "http:", 5) == 0 && Setting("cimAllowPlainHttp") != "1") {
    ZUBLIB_Log(LOG_ERR,
               "MonitorCimClient(60.r862): Not sending credentials over plain HTTP (%s); cimAllowPlainHttp is not set.",
               url.c_str());
    return MonitorCimClientRef();
  }
  WsClientAuthCBIFCRef callback(new WsClientAuthCBIFC());
  if (!ReadClusterCredentials(*callback, clusterDN, ZubMon::g_xOptions.clusterName.c_str()))
    return MonitorCimClientRef();
  MonitorCimClientRef client(new MonitorCimClient(ZubMon::g_xOptions.clusterName, url, "root/cimv2",
                                                  CimXml::ClientAuthCBIFCRef(callback), Setting("cimCaFile")));
  // A client without the cluster's instance cannot report, so none is returned.
  if (!client->Found()) return MonitorCimClientRef();
  return client;
}
