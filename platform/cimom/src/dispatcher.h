// The CIM-XML side of the object manager: checks the caller's Basic
// credentials, decodes the request, runs the operation on the provider
// registered for the class, and encodes the answer.
#pragma once

#include <string>

#include "auth.h"
#include "cimxml/cimxmlcodec.h"
#include "config.h"
#include "httpserver.h"
#include "registry.h"

class CCimDispatcher {
 public:
  CCimDispatcher(const XCIMOMCONFIG& cfg, CAuthenticator& auth, CProviderRegistry& registry)
      : m_cfg(cfg), m_auth(auth), m_registry(registry) {}
  void Handle(const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& state);
  // What Handle checks before it needs the body (method, credentials): the
  // server asks it before it reads a large body. False with the answer in
  // `rsp`.
  bool Admit(const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& state);

  // Runs one decoded request for `principal` (exposed for tests).
  CimXml::Xml::CIMResponse Execute(const CimXml::Xml::CIMRequest& req, const std::string& principal);

 private:
  bool Authenticate(const XHTTPREQUEST& req, XHTTPRESPONSE& rsp, XCONNSTATE& state);
  bool KnownNamespace(const std::string& ns) const;
  void Intrinsic(const CimXml::Xml::CIMRequest& req, CimXml::Xml::CIMResponse& rsp, const CmpiContext& ctx);
  void Extrinsic(const CimXml::Xml::CIMRequest& req, CimXml::Xml::CIMResponse& rsp, const CmpiContext& ctx);
  const XPROVIDER& ProviderFor(const std::string& className) const;
  // Takes the path over and fills in what the provider left out.
  CimXml::CIMObjectPath CompletePath(CimXml::CIMObjectPath& path, const CimXml::CIMInstance& inst,
                                     const std::string& ns) const;

  const XCIMOMCONFIG& m_cfg;
  CAuthenticator& m_auth;
  CProviderRegistry& m_registry;
};
