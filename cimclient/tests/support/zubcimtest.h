// A CIM object manager (cimomd) that serves the system's CIM model from the
// test provider, for the CIM client's tests, the engine's peer tests and the
// benchmark. The test writes the provider's data (see
// tests/provider/farwatchtestprovider.cpp) and reads its call log.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "cimomtest.h"
#include "zubtest/zubtest.h"

namespace zubcimtest {

class FarwatchCimom {
 public:
  // `data`: the provider's first data; `extra`: more configuration lines.
  explicit FarwatchCimom(const std::string& data, const std::string& extra = "")
      : m_dir("zubcim"),
        m_pki(cimomtest::MakePki(m_dir.path())),
        m_dataEnv("ZUBCIMTEST_DATA", (m_dir / "data").c_str()),
        m_callsEnv("ZUBCIMTEST_CALLS", (m_dir / "calls").c_str()) {
    SetData(data);
    std::string lib = zubtest::BuildDir() + "/lib/libzubcimtestprovider.so";
    std::string reg;
    for (const char* cls :
         {"Tarvex_FarwatchCluster", "Tarvex_FarwatchClusterResource", "Tarvex_FarwatchClusterPeer",
          "Tarvex_FarwatchClusterResourceStatus", "Tarvex_FarwatchClusterXform",
          "Tarvex_FarwatchClusterResourcePreferredPeer", "Tarvex_FarwatchClusterResourceAssn",
          "Tarvex_FarwatchClusterPeerAssn", "Tarvex_FarwatchClusterXformAssn",
          "Tarvex_FarwatchClusterResourceStatusAssn", "Tarvex_FarwatchClusterResourcePreferredPeerAssn",
          "Tarvex_FarwatchClusterResourceXformAssn"})
      reg += std::string(cls) + " FarwatchTestProvider " + lib + "\n";
    cimomtest::WriteFile(m_dir / "farwatch.reg", reg);
    m_admin = m_dir / "admin";
    mkdir(m_admin.c_str(), 0700);
    m_cimomd.reset(new cimomtest::Cimomd(
        m_dir.path(), m_pki,
        "registration = farwatch.reg\nclass_file = " + std::string(ZUBCIMTEST_PROVIDER_DIR) +
            "/farwatch.mof\nadmin_root = " + m_admin + "\n" + extra));
  }

  void SetData(const std::string& data) { cimomtest::WriteFile(m_dir / "data", data); }
  // The method calls logged since the last ClearCalls.
  std::string Calls() const { return zubtest::ReadFile(m_dir / "calls"); }
  void ClearCalls() { unlink((m_dir / "calls").c_str()); }

  cimomtest::Cimomd& Server() { return *m_cimomd; }
  const cimomtest::Pki& Pki() const { return m_pki; }
  std::string HttpsUrl() const { return m_cimomd->HttpsUrl(); }
  std::string HttpUrl() const { return m_cimomd->HttpUrl(); }
  // The folder the server's admin sessions open files in.
  const std::string& AdminRoot() const { return m_admin; }
  const std::string& Dir() const { return m_dir.path(); }

 private:
  zubtest::TempDir m_dir;
  cimomtest::Pki m_pki;
  zubtest::ScopedEnv m_dataEnv, m_callsEnv;
  std::string m_admin;
  std::unique_ptr<cimomtest::Cimomd> m_cimomd;
};

}  // namespace zubcimtest
