// Class operations over the classes the object manager has loaded (its MOF
// files and the built-in classes): GetClass, EnumerateClasses and
// EnumerateClassNames, as a generic client such as wbemcli asks them.
#pragma once

#include "cimxml/cimxmlcodec.h"
#include "registry.h"

// Each fills `rsp.objects` or throws the CmpiStatus of the failure.
void GetClassOp(const CProviderRegistry& reg, const CimXml::Xml::CIMRequest& req, CimXml::Xml::CIMResponse& rsp);
void EnumerateClassesOp(const CProviderRegistry& reg, const CimXml::Xml::CIMRequest& req,
                        CimXml::Xml::CIMResponse& rsp, bool namesOnly);

// The names of the subclasses of `parent` in name order: direct ones only,
// or with `deep` all below it. An empty parent stands for the top: classes
// without a superclass, or whose superclass is not loaded.
CimXml::StringArray SubclassNames(const CProviderRegistry& reg, const std::string& parent, bool deep);
