// Helpers of the CIM client's tests: credentials to hand out, and answers of
// the scripted HTTP peer (cimxml's FakePeer) in CIM-XML.
#pragma once

#include <functional>
#include <string>

#include "cimxml/cimclient.h"
#include "cimxml/cimxmlcodec.h"
#include "fakepeer.h"

namespace zubcimtest {

// Hands out one user name and password every time it is asked.
class FixedCredentials : public CimXml::ClientAuthCBIFC {
 public:
  FixedCredentials(const std::string& user, const std::string& password) : m_user(user), m_password(password) {}
  bool getCredentials(const std::string&, std::string& name, std::string& password, const std::string&) override {
    name = m_user;
    password = m_password;
    return true;
  }

 private:
  std::string m_user, m_password;
};

// The request a FakePeer received, decoded.
inline CimXml::Xml::CIMRequest Decoded(const cimxmltest::Request& r) {
  return CimXml::Xml::DecodeRequest(r.body.data(), r.body.size());
}

// A 200 answer to `r`: the response that `fill` makes of an empty one
// (already naming the request's method and message id).
inline std::string CimAnswer(const cimxmltest::Request& r,
                             const std::function<void(const CimXml::Xml::CIMRequest&, CimXml::Xml::CIMResponse&)>& fill =
                                 nullptr) {
  CimXml::Xml::CIMRequest req = Decoded(r);
  CimXml::Xml::CIMResponse rsp;
  rsp.messageId = req.messageId;
  rsp.method = req.method;
  rsp.intrinsic = req.intrinsic;
  if (fill) fill(req, rsp);
  std::string body;
  CimXml::Xml::EncodeResponse(body, rsp, "fake");
  return cimxmltest::HttpReply(200, body, "CIMOperation: MethodResponse\r\n");
}

}  // namespace zubcimtest
