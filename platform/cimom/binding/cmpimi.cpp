/*
 * Supplies the default behaviour of the provider interfaces and the reference counting behind the
 * factories. Every operation a provider does not override answers CMPI_RC_ERR_NOT_SUPPORTED,
 * initialize and cleanup succeed without work, and a provider object lives until CmpiReleaseMI has
 * taken back every interface that CmpiProviderOf handed out.
 */
#include "cmpi/cmpimi.h"

namespace {
CmpiStatus NotSupported() { return CmpiStatus(CMPI_RC_ERR_NOT_SUPPORTED); }
}  // namespace

CmpiBaseMI::CmpiBaseMI(const CmpiBroker& broker, const CmpiContext&) : m_broker(broker) {}
CmpiBaseMI::~CmpiBaseMI() {}
CmpiStatus CmpiBaseMI::initialize(const CmpiContext&) { return CmpiStatus(); }
CmpiStatus CmpiBaseMI::cleanup(CmpiContext&) { return CmpiStatus(); }
// A nonzero answer marks every provider as unloadable unless it overrides this.
int CmpiBaseMI::isUnloadable() const { return 1; }

CmpiStatus CmpiInstanceMI::enumInstanceNames(const CmpiContext&, CmpiResult&, const CmpiObjectPath&) {
  return NotSupported();
}
CmpiStatus CmpiInstanceMI::enumInstances(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char**) {
  return NotSupported();
}
CmpiStatus CmpiInstanceMI::getInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char**) {
  return NotSupported();
}
CmpiStatus CmpiInstanceMI::createInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&,
                                          const CmpiInstance&) {
  return NotSupported();
}
CmpiStatus CmpiInstanceMI::setInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const CmpiInstance&,
                                       const char**) {
  return NotSupported();
}
CmpiStatus CmpiInstanceMI::deleteInstance(const CmpiContext&, CmpiResult&, const CmpiObjectPath&) {
  return NotSupported();
}
CmpiStatus CmpiInstanceMI::execQuery(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                     const char*) {
  return NotSupported();
}
CmpiStatus CmpiMethodMI::invokeMethod(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                      const CmpiArgs&, CmpiArgs&) {
  return NotSupported();
}
CmpiStatus CmpiAssociationMI::associators(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                          const char*, const char*, const char*, const char**) {
  return NotSupported();
}
CmpiStatus CmpiAssociationMI::associatorNames(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                              const char*, const char*, const char*) {
  return NotSupported();
}
CmpiStatus CmpiAssociationMI::references(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                         const char*, const char**) {
  return NotSupported();
}
CmpiStatus CmpiAssociationMI::referenceNames(const CmpiContext&, CmpiResult&, const CmpiObjectPath&, const char*,
                                             const char*) {
  return NotSupported();
}

unsigned CmpiProviderBase::incUseCount() {
  std::lock_guard<std::recursive_mutex> l(m_mutex);
  return ++m_useCount;
}
unsigned CmpiProviderBase::decUseCount() {
  std::lock_guard<std::recursive_mutex> l(m_mutex);
  // Saturates at zero, so an extra release returns 0 instead of wrapping around.
  return m_useCount ? --m_useCount : 0;
}
unsigned CmpiProviderBase::getUseCount() const {
  std::lock_guard<std::recursive_mutex> l(m_mutex);
  return m_useCount;
}

CmpiStatus CmpiReleaseMI(CmpiBaseMI* mi, CmpiContext& ctx) {
  // A provider object without a base was not created through a factory: it gets its cleanup but is
  // not deleted here.
  if (!mi) return CmpiStatus();
  CmpiProviderBase* base = mi->getProviderBase();
  if (!base) return mi->cleanup(ctx);
  // The same recursive lock as CmpiProviderOf spans decrement, cleanup and deletion, so a factory
  // call cannot hand out the object while it is torn down; being recursive, it lets decUseCount
  // take it again.
  std::lock_guard<std::recursive_mutex> l(base->mutex());
  // With two interfaces handed out, the first release leaves 1 and returns OK; the second reaches
  // 0 and tears the object down.
  if (base->decUseCount() > 0) return CmpiStatus();
  CmpiBaseMI* owner = base->getBaseMI();
  CmpiStatus st = owner ? owner->cleanup(ctx) : CmpiStatus();
  // Cleared before deleting so the next factory call creates and initializes a fresh object; the
  // cleanup status is returned though the object is gone.
  base->setBaseMI(nullptr);
  delete owner;
  return st;
}
