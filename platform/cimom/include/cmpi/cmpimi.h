// Provider interfaces of the binding and the factory plumbing.
//
// A provider derives from CmpiInstanceMI, CmpiMethodMI and/or
// CmpiAssociationMI (each with CmpiBaseMI as virtual base), keeps one
// CmpiProviderBase named base<Provider>, and exports the factories
// <Provider>_Create_InstanceMI, _Create_MethodMI and _Create_AssociationMI
// with C linkage. The object manager looks the factories up by name; the
// first call creates the provider object, every call raises the use count
// and returns the interface structure of its kind, whose handle is the
// provider object seen as that interface. CIMOM_*_FACTORY below write them.
#pragma once

#include <mutex>

#include "cmpi/cmpiobjects.h"

class CmpiProviderBase;

class CmpiBaseMI {
 public:
  CmpiBaseMI(const CmpiBroker& broker, const CmpiContext& ctx);
  virtual ~CmpiBaseMI();
  virtual CmpiStatus initialize(const CmpiContext& ctx);
  virtual CmpiStatus cleanup(CmpiContext& ctx);
  virtual int isUnloadable() const;
  CmpiProviderBase* getProviderBase() const { return m_base; }
  void setProviderBase(CmpiProviderBase* base) { m_base = base; }

 protected:
  CmpiBroker m_broker;

 private:
  CmpiProviderBase* m_base = nullptr;
};

// Property lists are null-terminated arrays of names, or nullptr for all.
class CmpiInstanceMI : public virtual CmpiBaseMI {
 public:
  CmpiInstanceMI(const CmpiBroker& broker, const CmpiContext& ctx) : CmpiBaseMI(broker, ctx) {}
  // Each default answers CMPI_RC_ERR_NOT_SUPPORTED.
  virtual CmpiStatus enumInstanceNames(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop);
  virtual CmpiStatus enumInstances(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                                   const char** properties);
  virtual CmpiStatus getInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                                 const char** properties);
  virtual CmpiStatus createInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                                    const CmpiInstance& inst);
  virtual CmpiStatus setInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                                 const CmpiInstance& inst, const char** properties);
  virtual CmpiStatus deleteInstance(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop);
  virtual CmpiStatus execQuery(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& cop,
                               const char* language, const char* query);
};

class CmpiMethodMI : public virtual CmpiBaseMI {
 public:
  CmpiMethodMI(const CmpiBroker& broker, const CmpiContext& ctx) : CmpiBaseMI(broker, ctx) {}
  virtual CmpiStatus invokeMethod(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& ref,
                                  const char* methodName, const CmpiArgs& in, CmpiArgs& out);
};

// Unused filters are nullptr.
class CmpiAssociationMI : public virtual CmpiBaseMI {
 public:
  CmpiAssociationMI(const CmpiBroker& broker, const CmpiContext& ctx) : CmpiBaseMI(broker, ctx) {}
  virtual CmpiStatus associators(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                                 const char* assocClass, const char* resultClass, const char* role,
                                 const char* resultRole, const char** properties);
  virtual CmpiStatus associatorNames(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                                     const char* assocClass, const char* resultClass, const char* role,
                                     const char* resultRole);
  virtual CmpiStatus references(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                                const char* resultClass, const char* role, const char** properties);
  virtual CmpiStatus referenceNames(const CmpiContext& ctx, CmpiResult& rslt, const CmpiObjectPath& op,
                                    const char* resultClass, const char* role);
};

// The provider object of one library and the count of interfaces handed out.
class CmpiProviderBase {
 public:
  CmpiBaseMI* getBaseMI() const { return m_mi; }
  void setBaseMI(CmpiBaseMI* mi) { m_mi = mi; }
  unsigned incUseCount();
  unsigned decUseCount();
  unsigned getUseCount() const;
  std::recursive_mutex& mutex() { return m_mutex; }

 private:
  mutable std::recursive_mutex m_mutex;
  CmpiBaseMI* m_mi = nullptr;
  unsigned m_useCount = 0;
};

// Interface structures returned by the factories.
struct CMPIInstanceMIFT {
  int ftVersion;
  int miVersion;
  const char* miName;
};
struct CMPIInstanceMI {
  CmpiInstanceMI* hdl;
  const CMPIInstanceMIFT* ft;
};
typedef CMPIInstanceMIFT CMPIMethodMIFT;
struct CMPIMethodMI {
  CmpiMethodMI* hdl;
  const CMPIMethodMIFT* ft;
};
typedef CMPIInstanceMIFT CMPIAssociationMIFT;
struct CMPIAssociationMI {
  CmpiAssociationMI* hdl;
  const CMPIAssociationMIFT* ft;
};

typedef CMPIInstanceMI* (*CmpiInstanceFactory)(const CMPIBroker*, const CMPIContext*, CMPIStatus*);
typedef CMPIMethodMI* (*CmpiMethodFactory)(const CMPIBroker*, const CMPIContext*, CMPIStatus*);
typedef CMPIAssociationMI* (*CmpiAssociationFactory)(const CMPIBroker*, const CMPIContext*, CMPIStatus*);

// Hands one interface back: lowers the use count; at zero the provider's
// cleanup runs and the object is deleted. Returns the cleanup status.
CmpiStatus CmpiReleaseMI(CmpiBaseMI* mi, CmpiContext& ctx);

// Creates the provider object on first use (under the base's lock).
template <class P>
P* CmpiProviderOf(CmpiProviderBase& base, const CMPIBroker* broker, const CMPIContext* ctx) {
  std::lock_guard<std::recursive_mutex> lock(base.mutex());
  if (!base.getBaseMI()) {
    P* p = new P(*broker, *ctx);
    p->setProviderBase(&base);
    p->initialize(*ctx);
    base.setBaseMI(p);
  }
  base.incUseCount();
  return dynamic_cast<P*>(base.getBaseMI());
}

#define CIMOM_PROVIDER_BASE(pn) CmpiProviderBase base##pn;

#define CIMOM_INSTANCE_FACTORY(cls, pn)                                                              \
  extern "C" CMPIInstanceMI* pn##_Create_InstanceMI(const CMPIBroker* broker, const CMPIContext* ctx, \
                                                     CMPIStatus*) {                                   \
    static const CMPIInstanceMIFT ft = {CMPICurrentVersion, CMPICurrentVersion, "instance" #pn};      \
    static CMPIInstanceMI mi;                                                                         \
    mi.hdl = CmpiProviderOf<cls>(base##pn, broker, ctx);                                              \
    mi.ft = &ft;                                                                                      \
    return &mi;                                                                                       \
  }

#define CIMOM_METHOD_FACTORY(cls, pn)                                                                \
  extern "C" CMPIMethodMI* pn##_Create_MethodMI(const CMPIBroker* broker, const CMPIContext* ctx,     \
                                                 CMPIStatus*) {                                       \
    static const CMPIMethodMIFT ft = {CMPICurrentVersion, CMPICurrentVersion, "method" #pn};          \
    static CMPIMethodMI mi;                                                                           \
    mi.hdl = CmpiProviderOf<cls>(base##pn, broker, ctx);                                              \
    mi.ft = &ft;                                                                                      \
    return &mi;                                                                                       \
  }

#define CIMOM_ASSOCIATION_FACTORY(cls, pn)                                                           \
  extern "C" CMPIAssociationMI* pn##_Create_AssociationMI(const CMPIBroker* broker,                  \
                                                           const CMPIContext* ctx, CMPIStatus*) {     \
    static const CMPIAssociationMIFT ft = {CMPICurrentVersion, CMPICurrentVersion, "association" #pn}; \
    static CMPIAssociationMI mi;                                                                      \
    mi.hdl = CmpiProviderOf<cls>(base##pn, broker, ctx);                                              \
    mi.ft = &ft;                                                                                      \
    return &mi;                                                                                       \
  }
