// The one provider object of libTarvexFarwatchClusterProvider: the instance,
// method and association interfaces of the CIM object manager share it (and
// its privilege cache). Every operation authorizes its caller first, fetches
// the daemon records it needs, builds the objects from them and returns
// those the request asks for; methods become IPC requests to the daemon.
#pragma once

#include <mutex>

#include "cmpi/cmpimi.h"
#include <sys/types.h>

class CProviderCore : public CmpiInstanceMI, public CmpiMethodMI, public CmpiAssociationMI {
 public:
  CProviderCore(const CmpiBroker& broker, const CmpiContext& ctx);
  ~CProviderCore() override;

  CmpiStatus enumInstanceNames(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop) override;
  CmpiStatus enumInstances(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                           const char** properties) override;
  CmpiStatus getInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                         const char** properties) override;
  CmpiStatus invokeMethod(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& ref, const char* methodName,
                          const CmpiArgs& in, CmpiArgs& out) override;
  CmpiStatus associatorNames(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                             const char* assocClass, const char* resultClass, const char* role,
                             const char* resultRole) override;
  CmpiStatus associators(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op, const char* assocClass,
                         const char* resultClass, const char* role, const char* resultRole,
                         const char** properties) override;
  CmpiStatus referenceNames(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                            const char* resultClass, const char* role) override;
  CmpiStatus references(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op, const char* resultClass,
                        const char* role, const char** properties) override;

  // 0 when the caller may use the system's objects, 2 when not, or the
  // translated code of a failed question to the daemon. Fails closed.
  CMPIrc authorize(const CmpiContext& ctx);
  // Opens the account-management library and binds its function once.
  void initQUM();

 private:
  typedef int (*FGetUserFDN)(uid_t, char*);

  CMPIrc Enumerate(CmpiResult& rslt, const CmpiObjectPath& cop, const char** properties, bool instances);
  CMPIrc Get(CmpiResult& rslt, const CmpiObjectPath& cop, const char** properties);
  CMPIrc Invoke(CmpiResult& rslt, const CmpiObjectPath& ref, const char* methodName, const CmpiArgs& in);
  CMPIrc Associators(CmpiResult& rslt, const CmpiObjectPath& op, const char* assocClass, const char* resultClass,
                     const char* role, const char* resultRole, const char** properties, bool instances);
  CMPIrc References(CmpiResult& rslt, const CmpiObjectPath& op, const char* resultClass, const char* role,
                    const char** properties, bool instances);
  FGetUserFDN UserFDNFunction();

  std::mutex m_hQumMutex;  // guards the two members below
  void* m_hQum = nullptr;
  FGetUserFDN m_pfnGetUserFDN = nullptr;  // qumGetUserFDNfromUID
};
