/*
 * Base of the CIM wrappers: holds one instance and the client it came from. Writes that instance
 * back through Util by create, modify or delete (the last by its path in the client's namespace),
 * or logs its text.
 */
#include "zubcim/objectbase.h"

#include "zub/zublog.h"
#include "zubcim/util.h"

namespace ZubCim {

ObjectBase::ObjectBase(const CimXml::CIMInstance& instance, const ClientRef& client)
    : m_instance(instance), m_client(client) {}

ObjectBase::~ObjectBase() {}

int ObjectBase::createInstance() { return Util::createInstance(m_client, m_instance, nullptr); }

int ObjectBase::modifyInstance() { return Util::modifyInstance(m_client, m_instance); }

int ObjectBase::deleteInstance() {
  CimXml::CIMObjectPath path(m_client->nameSpace(), m_instance);
  return Util::deleteInstance(m_client, path);
}

void ObjectBase::dump() const { ZUBLIB_Log(LOG_INFO, "ObjectBase(55.r862): %s", m_instance.toString().c_str()); }

}  // namespace ZubCim
