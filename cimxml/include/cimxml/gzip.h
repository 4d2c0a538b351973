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

// A gzip stream made piece by piece, for bodies sent while they are made.
class GzipWriter {
 public:
  explicit GzipWriter(int level = 6);
  ~GzipWriter();
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;
  // Appends to `out` what the data compresses to so far; `last` ends the
  // stream. IOException when zlib fails.
  void write(const char* data, size_t len, bool last, String& out);
  // Starts a new stream with the same settings, keeping the writer's memory.
  void reset();

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace CimXml
