// A transformation rule (search and replace of site-specific text) of a
// peer's cluster or of one of its resources.
#pragma once

#include "zubcim/objectbase.h"

namespace ZubCim {

class Xform : public ObjectBase {
 public:
  static const char* const className;
  static const char* const pn_ID;
  static const char* const pn_SearchString;
  static const char* const pn_ReplaceString;
  static const char* const pn_RegularExpression;

  Xform(const CimXml::CIMInstance& instance, const ClientRef& client);
  ~Xform() override;

  String getID() const;
  // Read as a boolean or as the provider's 8-bit number (not 0: true); true
  // after a logged failure.
  bool getRegularExpression() const;
  String getReplaceString() const;
  String getSearchString() const;

  static int enumerateInstances(const ClientRef& client, CimXml::CIMInstanceEnumeration& instances);
};

}  // namespace ZubCim
