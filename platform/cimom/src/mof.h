// Class declarations in a subset of MOF: class declarations with
// qualifiers, properties (arrays, references, default values) and methods
// with parameters. "#pragma" lines are skipped; qualifier type declarations
// and instance declarations are not accepted.
#pragma once

#include <string>

#include "cimxml/cimobject.h"

// Throws std::runtime_error naming the file and line of the first fault.
CimXml::CIMClassArray ParseMof(const std::string& text, const std::string& fileName);
CimXml::CIMClassArray ReadMofFile(const std::string& path);
