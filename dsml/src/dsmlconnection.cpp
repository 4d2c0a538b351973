/*
 * Runs each directory operation as one exchange: build the request document, open the provider,
 * write the request, read the response to its end, close the provider, then parse. CProviderGuard
 * ties CloseProvider to scope, so every early return still ends the request. An explicit Close
 * before parsing shows whether the transport ended cleanly, and a false Close throws the answer
 * away. Allocation failures while building, exchanging or parsing are caught and turned into
 * false.
 */
#include "dsml/dsmlconnection.h"

#include <new>

#include "dsmlrequest.h"
#include "dsmlresponse.h"
#include "zub/zubtrace.h"

namespace {

// Closes the provider on every way out of an operation.
class CProviderGuard {
 public:
  explicit CProviderGuard(CDsmlConnectionInterface* connection) : m_pConnection(connection) {}
  ~CProviderGuard() { Close(); }
  // False when the transport could not end the request cleanly (a gateway
  // killed at its deadline): its answer does not count.
  bool Close() {
    // A guard made with null, or one already closed, reports success without calling the
    // transport, so the destructor after an explicit Close does nothing.
    bool ok = !m_pConnection || m_pConnection->CloseProvider();
    m_pConnection = nullptr;
    return ok;
  }

 private:
  CDsmlConnectionInterface* m_pConnection;
};

}  // namespace

// Returns false as soon as opening or the single write fails, and the caller's guard still closes
// the provider. The loop ends at end of stream, on an error flag, or when a read returns 0 with
// neither flag set. The result depends only on the error flag.
bool CDsmlConnectionInterface::Exchange(OPERATION op, const std::string& request, std::string* response) {
  if (!OpenProvider(op)) return false;
  if (WriteDsml(request.data(), request.size()) != request.size()) return false;
  SeekDsml(0);  // fails on a pipe; harmless
  char buffer[1024];
  while (!IsEODsml() && !IsErrorDsml()) {
    unsigned long n = ReadDsml(buffer, sizeof buffer);
    if (n == 0 && !IsEODsml() && !IsErrorDsml()) break;  // a transport that makes no progress
    // `n` can be 0 here when that read also raised the end or error flag, and appending nothing
    // has no effect.
    response->append(buffer, n);
  }
  return !IsErrorDsml();
}

bool CDsmlConnectionInterface::Read(const CDsmlString& dn, CDsmlEntry* entry) {
  if (dn.GetLength() == 0 || !entry) return false;
  try {
    std::string request, response;
    if (!dsml::BuildReadRequest(dn, &request)) return false;
    CProviderGuard guard(this);
    // Close is called before parsing so that a gateway killed at its deadline voids the response.
    if (!Exchange(OPERATION_READ, request, &response) || !guard.Close()) return false;
    return dsml::ParseReadResponse(response, entry);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CDsmlConnectionInterface::Search(const CDsmlString& base, const CDsmlString& objectClass,
                                      std::vector<CDsmlEntry>* entries) {
  if (base.GetLength() == 0 || !entries) return false;
  try {
    std::string request, response;
    if (!dsml::BuildSearchRequest(base, objectClass, &request)) return false;
    CProviderGuard guard(this);
    if (!Exchange(OPERATION_SEARCH, request, &response) || !guard.Close()) return false;
    return dsml::ParseSearchResponse(response, entries);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool CDsmlConnectionInterface::Modify(const CDsmlString& dn, const CDsmlModification* modifications,
                                      unsigned long count) {
  if (dn.GetLength() == 0 || (count && !modifications)) return false;
  bool bRetVal = false;
  try {
    std::string request, response;
    if (dsml::BuildModifyRequest(dn, modifications, count, &request)) {
      CProviderGuard guard(this);
      // A parse is attempted only after a successful exchange.
      bRetVal = Exchange(OPERATION_MODIFY, request, &response) && dsml::ParseModifyResponse(response);
      // Close is evaluated first, so it runs even when the exchange or parse failed, and a killed
      // gateway turns a success into a failure.
      bRetVal = guard.Close() && bRetVal;
    }
  } catch (const std::bad_alloc&) {
    bRetVal = false;
  }
  // Reports the final result, including request-building and allocation failures, but not the
  // argument rejections above, which return earlier.
  ZUB_CHECK("DsmlConnect(475.r862):", bRetVal);
  return bRetVal;
}

bool CDsmlConnectionInterface::Modify(const CDsmlString& dn, const CDsmlModification& modification) {
  return Modify(dn, &modification, 1);
}

bool CDsmlConnectionInterface::GetEffectivePrivileges(const CDsmlString& entry, const CDsmlString& trustee,
                                                      const CDsmlString& attribute, int* privileges) {
  if (!privileges) return false;
  *privileges = 0;
  // Because `*privileges` was zeroed first, every later failure leaves it at 0.
  if (entry.GetLength() == 0) return false;
  try {
    std::string request, response;
    if (!dsml::BuildEffectivePrivilegesRequest(entry, trustee, attribute, &request)) return false;
    CProviderGuard guard(this);
    int value = 0;
    // When the exchange or the parse fails, the explicit Close is skipped. The guard's destructor
    // closes the provider instead, and its result is ignored.
    if (!Exchange(OPERATION_EXTENDED, request, &response) ||
        !dsml::ParsePrivilegesResponse(response, &value) || !guard.Close())
      return false;
    *privileges = value;
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
