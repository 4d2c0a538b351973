// The CIM-XML side of the object manager: checks the caller's Basic
// credentials, decodes the request, runs the operation on the provider
// registered for the class, and encodes the answer.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "auth.h"
#include "cimxml/cimxmlcodec.h"
#include "config.h"
#include "httpserver.h"
#include "knownlogins.h"
#include "loginthrottle.h"
#include "registry.h"

class CCimDispatcher {
 public:
  // With a throttle, credentials the directory has not accepted before
  // wait for their turn (and refusals are logged through it).
  CCimDispatcher(const XCIMOMCONFIG& cfg, CAuthenticator& auth, CProviderRegistry& registry,
                 CLoginThrottle* throttle = nullptr)
      : m_cfg(cfg), m_auth(auth), m_registry(registry), m_throttle(throttle), m_known(cfg.loginMemory) {}
  void Handle(const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& state);
  // What Handle checks before it needs the body (method, credentials): the
  // server asks it before it reads a large body. False with the answer in
  // `rsp`.
  bool Admit(const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& state);

  // Logs how often the directory was asked, and how many new credentials
  // were turned away unchecked (at the end).
  void LogLoginCounts() const;

  // Takes each object of an enumeration as the provider returns it.
  typedef std::function<void(CimXml::Xml::ReturnObject&&)> ObjectSink;

  // Runs one decoded request for `principal` (exposed for tests). With
  // `emit`, the instances an enumeration returns go there, not into the
  // response.
  CimXml::Xml::CIMResponse Execute(const CimXml::Xml::CIMRequest& req, const std::string& principal,
                                   const ObjectSink* emit = nullptr);

 private:
  bool Authenticate(const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& state);
  bool KnownNamespace(const std::string& ns) const;
  void Intrinsic(const CimXml::Xml::CIMRequest& req, CimXml::Xml::CIMResponse& rsp, const CmpiContext& ctx,
                 const ObjectSink* emit);
  // Runs an enumeration and sends its answer while the provider returns
  // its instances.
  void Stream(const CimXml::Xml::CIMRequest& req, const std::string& principal, CimXml::GzipWriter* gzip,
              CBodySink& sink);
  void Extrinsic(const CimXml::Xml::CIMRequest& req, CimXml::Xml::CIMResponse& rsp, const CmpiContext& ctx);
  const XPROVIDER& ProviderFor(const std::string& className) const;
  // Takes the path over and fills in what the provider left out.
  CimXml::CIMObjectPath CompletePath(CimXml::CIMObjectPath& path, const CimXml::CIMInstance& inst,
                                     const std::string& ns) const;

  const XCIMOMCONFIG& m_cfg;
  CAuthenticator& m_auth;
  CProviderRegistry& m_registry;
  CLoginThrottle* m_throttle;
  CKnownLogins m_known;
  // Directory checks of remembered credentials, of new ones (of those,
  // after a wait for their turn), and new ones turned away unchecked.
  std::atomic<unsigned long> m_knownChecks{0}, m_newChecks{0}, m_waitedChecks{0}, m_turnedAway{0};
};
