#include "cimxml/gzip.h"

#include <zlib.h>

#include <new>

namespace CimXml {

String GzipCompress(const char* data, size_t len, int level) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  String out;
  out.resize(deflateBound(&zs, static_cast<uLong>(len)) + 32);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  zs.avail_in = static_cast<uInt>(len);
  zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  size_t produced = zs.total_out;
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) CIMXML_THROW(IOException, "compression failed");
  out.resize(produced);
  return out;
}

String GzipDecompress(const char* data, size_t len, size_t maxOut) {
  z_stream zs{};
  // 32: detect gzip or zlib headers.
  if (inflateInit2(&zs, 15 + 32) != Z_OK) throw std::bad_alloc();
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  zs.avail_in = static_cast<uInt>(len);
  String out;
  char buf[65536];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&zs);
      CIMXML_THROW(InvalidArgumentException, "damaged compressed body");
    }
    size_t got = sizeof buf - zs.avail_out;
    if (out.size() + got > maxOut) {
      inflateEnd(&zs);
      CIMXML_THROW(InvalidArgumentException, "compressed body inflates beyond the size limit");
    }
    out.append(buf, got);
    if (rc == Z_OK && zs.avail_in == 0 && got == 0) {
      inflateEnd(&zs);
      CIMXML_THROW(InvalidArgumentException, "truncated compressed body");
    }
  } while (rc != Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

}  // namespace CimXml
