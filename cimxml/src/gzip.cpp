#include "cimxml/gzip.h"

#include <zlib.h>

#include <new>

namespace CimXml {

namespace {

// Runs deflate over what zs holds, appending its output to `out` through a
// buffer of its own, so that no room is zeroed ahead of the output. Ends
// when the stream ended, or, short of the end, when all was taken and
// flushed with room to spare.
void Deflate(z_stream& zs, int flush, String& out) {
  unsigned char buf[64 * 1024];
  for (;;) {
    zs.next_out = buf;
    zs.avail_out = sizeof buf;
    int rc = deflate(&zs, flush);
    if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) CIMXML_THROW(IOException, "compression failed");
    out.append(reinterpret_cast<const char*>(buf), sizeof buf - zs.avail_out);
    if (rc == Z_STREAM_END || (flush != Z_FINISH && zs.avail_in == 0 && zs.avail_out != 0)) return;
  }
}

}  // namespace

String GzipCompress(const char* data, size_t len, int level) {
  z_stream zs{};
  if (deflateInit2(&zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  String out;
  try {
    out.reserve(deflateBound(&zs, static_cast<uLong>(len)) + 32);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    zs.avail_in = static_cast<uInt>(len);
    Deflate(zs, Z_FINISH, out);
  } catch (...) {
    deflateEnd(&zs);
    throw;
  }
  deflateEnd(&zs);
  return out;
}

struct GzipWriter::Impl {
  z_stream zs{};
};

GzipWriter::GzipWriter(int level) : m_impl(new Impl) {
  if (deflateInit2(&m_impl->zs, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    delete m_impl;
    throw std::bad_alloc();
  }
}

void GzipWriter::reset() {
  if (deflateReset(&m_impl->zs) != Z_OK) CIMXML_THROW(IOException, "compression failed");
}

GzipWriter::~GzipWriter() {
  deflateEnd(&m_impl->zs);
  delete m_impl;
}

void GzipWriter::write(const char* data, size_t len, bool last, String& out) {
  z_stream& zs = m_impl->zs;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
  zs.avail_in = static_cast<uInt>(len);
  // What was given is flushed to whole bytes, so that the reader can
  // inflate each piece as it arrives.
  Deflate(zs, last ? Z_FINISH : Z_SYNC_FLUSH, out);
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
