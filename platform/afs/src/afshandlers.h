// The functions that serve control files, looked up in their libraries.
#pragma once

#include <string>

#include "zub/afsresult.h"

namespace afs {

// (parameter length, parameter, data length, data, offset, result)
typedef int (*AfsWriteFunction)(int, const char*, int, const char*, char, AfsResult*);
// (parameter length, parameter, result)
typedef int (*AfsReadFunction)(int, const char*, AfsResult*);

// Loads `library` (a bare file name is searched the way dlopen searches it,
// a name with a '/' is a path) and returns the address of `symbol`, or nullptr
// with a readable reason in `error`. Libraries stay loaded for the life of the
// process: their code may still run on threads of their own.
void* AfsResolveFunction(const std::string& library, const std::string& symbol,
                         std::string* error);

}  // namespace afs
