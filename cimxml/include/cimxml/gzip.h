// gzip bodies of HTTP messages (zlib), shared by the client and the server.
#pragma once

#include <cstddef>

#include "cimxml/cimexception.h"

namespace CimXml {

// A gzip stream of the data (level 1 to 9).
String GzipCompress(const char* data, size_t len, int level = 6);
// The data of a gzip (or zlib) stream. A stream that is damaged or would
// inflate beyond maxOut bytes throws InvalidArgumentException.
String GzipDecompress(const char* data, size_t len, size_t maxOut);

}  // namespace CimXml
