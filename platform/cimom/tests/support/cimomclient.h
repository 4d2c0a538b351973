// CIM clients of the test cimomd: the credentials a client gives when the
// server asks for them, and a client that trusts the test CA.
#pragma once

#include <string>

#include "cimomtest.h"
#include "cimxml/cimclient.h"

namespace cimomtest {

// Gives `user` and `password`; none when `user` is empty.
struct Creds : CimXml::ClientAuthCBIFC {
  std::string user, password;
  explicit Creds(const std::string& u = Cimomd::kUser, const std::string& p = Cimomd::kPassword)
      : user(u), password(p) {}
  bool getCredentials(const std::string&, std::string& n, std::string& p, const std::string&) override {
    n = user;
    p = password;
    return !user.empty();
  }
};

// A client of `url` (https or http) that trusts the CA in `caFile`.
inline CimXml::ClientCIMOMHandleRef Client(const std::string& url, const std::string& caFile,
                                           const std::string& user = Cimomd::kUser,
                                           const std::string& password = Cimomd::kPassword) {
  CimXml::SSLClientOptions ssl;
  ssl.caFile = caFile;
  return CimXml::ClientCIMOMHandle::createFromURL(url, CimXml::ClientAuthCBIFCRef(new Creds(user, password)), ssl);
}

}  // namespace cimomtest
