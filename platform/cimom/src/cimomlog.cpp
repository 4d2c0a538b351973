/*
 * Formats each log line, with its time and level, into one stack buffer and writes it to standard
 * error in a single call. It also routes the base library's log hook into the same path and
 * escapes outside text so that the text cannot split or forge a line.
 */
#include "cimomlog.h"

#include <syslog.h>

#include <stdarg.h>
#include <stdio.h>
#include <time.h>

#include "zub/zublog.h"

std::atomic<int> g_nCimomVerbose{0};

void CimomLog(ECIMOMLOG level, const char* format, ...) {
  if (level == CIMOMLOG_DEBUG && g_nCimomVerbose.load() < 1) return;
  static const char* const kNames[] = {"error", "warning", "info", "debug"};
  char line[2048];
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  localtime_r(&ts.tv_sec, &t);
  // Milliseconds are tv_nsec / 1000000, so 42,700,000 ns prints as ".042"; the level names follow
  // the enum's order.
  int n = snprintf(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d.%03ld cimomd %s: ", t.tm_year + 1900,
                   t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, ts.tv_nsec / 1000000, kNames[level]);
  va_list ap;
  va_start(ap, format);
  // One byte is kept back beyond vsnprintf's terminator, so the newline appended below always
  // fits; longer messages are cut short.
  vsnprintf(line + n, sizeof line - static_cast<size_t>(n) - 1, format, ap);
  va_end(ap);
  // One write per line keeps lines of several threads apart.
  size_t len = 0;
  while (line[len]) ++len;
  line[len++] = '\n';
  fwrite(line, 1, len, stderr);
  fflush(stderr);
}

namespace {

void FromBaseLog(int priority, const char* line, void*) {
  // Only the priority bits count: emergency through error map to error, warning to warning, debug
  // to debug, and notice and info to info.
  int p = priority & LOG_PRIMASK;
  ECIMOMLOG level = p <= LOG_ERR ? CIMOMLOG_ERROR : p == LOG_WARNING ? CIMOMLOG_WARNING
                    : p == LOG_DEBUG ? CIMOMLOG_DEBUG : CIMOMLOG_INFO;
  // Base library lines go through LogText as well, and a null line is logged as empty.
  CimomLog(level, "%s", LogText(line ? line : "").c_str());
}

}  // namespace

void CimomTakeBaseLog() { ZUBLIB_SetLogHook(FromBaseLog, nullptr); }

namespace {

// Length of the well-formed UTF-8 sequence at p (n bytes left) that is
// neither a C1 control character nor a surrogate; 0 when there is none.
size_t PrintableSequence(const unsigned char* p, size_t n) {
  unsigned char c = p[0];
  // The lead byte picks the length: C2..DF gives two bytes, E0..EF three and F0..F4 four. C0, C1,
  // F5..FF and continuation bytes give 0.
  size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? (c < 0xF0 ? 3 : 0) : c >= 0xC2 ? 2 : 0;
  if (len == 0 || len > n) return 0;
  for (size_t i = 1; i < len; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  if (len == 2 && c == 0xC2 && p[1] < 0xA0) return 0;                  // U+0080..U+009F
  if (len == 3 && c == 0xE0 && p[1] < 0xA0) return 0;                  // overlong
  if (len == 3 && c == 0xED && p[1] >= 0xA0) return 0;                 // surrogates
  // Four-byte forms F0 80..8F are overlong, and F4 90 and above lie beyond U+10FFFF.
  if (len == 4 && ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))) return 0;
  return len;
}

}  // namespace

std::string LogText(const std::string& text) {
  static const char* const hex = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = p[i];
    // Printable ASCII other than backslash and double quote is copied unchanged.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += '\\';
      out += c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
      ++i;
    } else if (size_t len = c >= 0x80 ? PrintableSequence(p + i, n - i) : 0) {
      out.append(text, i, len);
      i += len;
    } else {
      // Everything left, such as 0x1B or 0x7F, becomes two lowercase hex digits: \x1b, \x7f.
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
    }
  }
  return out;
}
