// CIM clients of the test cimomd: the credentials a client gives when the
// server asks for them, a client that trusts the test CA, and the head of a
// raw request.
#pragma once

#include <openssl/evp.h>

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

// The header line that logs `user` in with `password`.
inline std::string BasicAuthLine(const std::string& user, const std::string& password) {
  std::string pair = user + ":" + password;
  std::string out(4 * ((pair.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), reinterpret_cast<const unsigned char*>(pair.data()),
                          static_cast<int>(pair.size()));
  out.resize(static_cast<size_t>(n));
  return "Authorization: Basic " + out + "\r\n";
}

// The head of a CIM-XML POST with `auth` and `extra` (header lines, maybe
// none), announcing `length` bytes of body; the length comes last.
inline std::string PostHead(const std::string& auth, size_t length, const std::string& extra = "") {
  return "POST /cimom HTTP/1.1\r\nHost: x\r\nContent-Type: application/xml\r\nCIMOperation: MethodCall\r\n" + auth +
         extra + "Content-Length: " + std::to_string(length) + "\r\n\r\n";
}

}  // namespace cimomtest
