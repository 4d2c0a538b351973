/*
 * Wraps one CIM instance of the class named by className and reads its ID, search string, replace
 * string and regular-expression flag from the instance's properties through the shared property
 * helpers. enumerateInstances fetches every instance of that class through the given client and
 * passes back Util::enumerateInstances's result.
 */
#include "zubcim/xform.h"

#include "properties.h"
#include "zubcim/util.h"

namespace ZubCim {

const char* const Xform::className = "Tarvex_FarwatchClusterXform";
const char* const Xform::pn_ID = "zubID";
const char* const Xform::pn_SearchString = "zubSearchString";
const char* const Xform::pn_ReplaceString = "zubReplaceString";
const char* const Xform::pn_RegularExpression = "zubRegularExpression";

Xform::Xform(const CimXml::CIMInstance& instance, const ClientRef& client) : ObjectBase(instance, client) {}
Xform::~Xform() {}

String Xform::getID() const { return StringProperty(m_instance, pn_ID, "Xform", 37); }
// The provider sends this property as an 8-bit number; the objects test reads 1 back as true and 0
// as false.
bool Xform::getRegularExpression() const { return BoolProperty(m_instance, pn_RegularExpression, "Xform", 38); }
String Xform::getReplaceString() const { return StringProperty(m_instance, pn_ReplaceString, "Xform", 39); }
String Xform::getSearchString() const { return StringProperty(m_instance, pn_SearchString, "Xform", 40); }

int Xform::enumerateInstances(const ClientRef& client, CimXml::CIMInstanceEnumeration& instances) {
  return Util::enumerateInstances(client, className, instances);
}

}  // namespace ZubCim
