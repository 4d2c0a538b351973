/*
 * Wraps one provider resource-status instance, reading its caption, location, state and flags
 * through the shared typed getters, and builds wrappers for every status instance of the class.
 */
#include "zubcim/resourcestatus.h"

#include <new>

#include "properties.h"
#include "wrapping.h"
#include "zub/zublog.h"
#include "zubcim/util.h"

namespace ZubCim {

using namespace CimXml;

const char* const ResourceStatus::className = "Tarvex_FarwatchClusterResourceStatus";
const char* const ResourceStatus::pn_ResourceName = "Caption";
const char* const ResourceStatus::pn_Location = "zubLocation";
const char* const ResourceStatus::pn_State = "zubState";
const char* const ResourceStatus::pn_Flags = "zubFlags";

// Built with an empty client reference, so a status only carries its instance's property values.
ResourceStatus::ResourceStatus(const CIMInstance& instance) : ObjectBase(instance, ClientRef()) {}
ResourceStatus::~ResourceStatus() {}

String ResourceStatus::getResourceName() const {
  return StringProperty(m_instance, pn_ResourceName, "ResourceStatus", 45);
}
String ResourceStatus::getLocation() const { return StringProperty(m_instance, pn_Location, "ResourceStatus", 50); }
uint32_t ResourceStatus::getState() const { return UInt32Property(m_instance, pn_State, "ResourceStatus", 55); }
uint32_t ResourceStatus::getFlags() const { return UInt32Property(m_instance, pn_Flags, "ResourceStatus", 60); }

int ResourceStatus::getAllResourceStatus(const ClientRef& client, ResourceStatusArray& statuses) {
  // Nothrow new gives null instead of throwing when memory runs out. WrapAll treats that as
  // failure: it logs the message as critical and returns -1, keeping the statuses already built.
  return WrapAll(
      client, className, statuses, [](const CIMInstance& i) { return new (std::nothrow) ResourceStatus(i); },
      "ResourceStatus(79.r862): Not enough memory to allocate status.");
}

}  // namespace ZubCim
