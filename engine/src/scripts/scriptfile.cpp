// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// A script run's two temporary files, written and removed.
#include "scripts/scriptfile.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "zub/zuberror.h"
#include "zub/zubproc.h"
#include "zub/zubtrace.h"

namespace {

// The text that %version% becomes and that the parameter file's version element holds.
const char kRevision[] = "862";

bool WriteText(int fd, const char* text) { return zub::WriteAll(fd, text, strlen(text)); }

// One temporary file from the stem in path; the descriptor, or -1.
int CreateTemp(char* path, const char* stem) {
  // path must hold the stem plus whatever ZUBLIB_CreateTempFile adds to it. On failure the path is
  // emptied, so no name of a file that was never made is kept.
  strcpy(path, stem);
  int fd = ZUBLIB_CreateTempFile(path);
  if (fd < 0) path[0] = '\0';
  return fd;
}

}  // namespace

// Marks the object as holding no files. A descriptor of -1 tells Destroy there is nothing to close
// or unlink.
void CScriptFile::_Init() {
  m_szScriptPath[0] = '\0';
  m_nScriptFd = -1;
  m_szParamPath[0] = '\0';
  m_nParamFd = -1;
}

// The temporary files come first, because a %paramFile% token in the script needs the parameter
// file's path. It stops at the first failure and leaves what was made for Destroy.
uint32_t CScriptFile::Create(const char* text, const _XZUBNVPAIR* parameters) {
  uint32_t rc = CreateTempFiles();
  if (rc == ERR_SUCCESS) rc = CreateScriptFile(text, parameters);
  if (rc == ERR_SUCCESS) rc = CreateParamFile(parameters);
  return rc;
}

uint32_t CScriptFile::CreateTempFiles() {
  m_nScriptFd = CreateTemp(m_szScriptPath, "pexa_s");
  if (m_nScriptFd < 0) return ZUBLIB_TranslateStdError(-1, "PerlEngine(402.r862):");
  // If this fails, the script file is already open and named; Destroy removes it.
  m_nParamFd = CreateTemp(m_szParamPath, "pexa_p");
  if (m_nParamFd < 0) return ZUBLIB_TranslateStdError(-1, "PerlEngine(409.r862):");
  return ERR_SUCCESS;
}

// Copies the text and replaces %name% tokens, which may not span a line break. For example "a%%b
// %version% %x" becomes "a%b 862 %x", because the last percent sign has no closing one. version
// and paramFile come first, then parameter names. An unknown token fails the whole file with
// ERR_INVALID_SCRIPT_TOKEN.
uint32_t CScriptFile::CreateScriptFile(const char* text, const _XZUBNVPAIR* parameters) const {
  if (!ZUB_CHECK("PerlEngine(430.r862):", text)) return ERR_INVALID_PARAMETER;
  const int fd = m_nScriptFd;
  const char* run = text;  // start of the pending run of plain characters
  const char* p = text;
  // Writes the pending plain characters up to end; an empty run writes nothing.
  auto flush = [&](const char* end) {
    return end == run || zub::WriteAll(fd, run, static_cast<size_t>(end - run));
  };
  while (*p) {
    if (*p != '%') {
      ++p;
      continue;
    }
    if (p[1] == '%') {
      if (!flush(p) || !zub::WriteAll(fd, "%", 1)) return ZUBLIB_TranslateStdError(-1, "PerlEngine(447.r862):");
      p += 2;
      run = p;
      continue;
    }
    const char* close = p + 1;
    while (*close && *close != '%' && *close != '\r' && *close != '\n') ++close;
    // "50% done" followed by a newline keeps its percent sign as text, as no closing sign comes
    // before the line ends.
    if (*close != '%') {  // no token: a plain percent sign
      ++p;
      continue;
    }
    if (!flush(p)) return ZUBLIB_TranslateStdError(-1, "PerlEngine(458.r862):");
    const char* token = p + 1;
    const size_t length = static_cast<size_t>(close - token);
    const char* value = nullptr;
    bool matched = false;
    if (length == 7 && strncmp(token, "version", 7) == 0) {
      value = kRevision;
      matched = true;
    } else if (length == 9 && strncmp(token, "paramFile", 9) == 0) {
      value = m_szParamPath;
      matched = true;
    } else {
      for (const _XZUBNVPAIR* n = parameters; n && !matched; n = n->pNext) {
        // The first parameter with exactly that name wins; the length check keeps "pa" from
        // matching "param".
        if (n->pszName && strlen(n->pszName) == length && strncmp(n->pszName, token, length) == 0) {
          value = n->pszValue;
          matched = true;
        }
      }
    }
    if (!matched) {
      ZUBLIB_TraceFailed("PerlEngine(480.r862):", "bMatched");
      return ERR_INVALID_SCRIPT_TOKEN;
    }
    // A matched parameter with a null value turns its token into nothing.
    if (value && !WriteText(fd, value)) return ZUBLIB_TranslateStdError(-1, "PerlEngine(485.r862):");
    p = close + 1;
    run = p;
  }
  if (!flush(p)) return ZUBLIB_TranslateStdError(-1, "PerlEngine(491.r862):");
  return ERR_SUCCESS;
}

// Writes a pexa element holding the version and then each parameter's name and value, written as
// they are. A null name or value becomes empty, and with no parameters there is no params element.
uint32_t CScriptFile::CreateParamFile(const _XZUBNVPAIR* parameters) const {
  const int fd = m_nParamFd;
  auto fail = [] { return ZUBLIB_TranslateStdError(errno, "PerlEngine(520.r862):"); };
  if (!WriteText(fd, "<pexa xml_version=\"1.1\">\n")) return fail();
  char version[32];
  snprintf(version, sizeof version, "<version>%s</version>\n", kRevision);
  if (!WriteText(fd, version)) return fail();
  if (!parameters) return WriteText(fd, "</pexa>\n") ? ERR_SUCCESS : fail();
  if (!WriteText(fd, "<params>\n")) return fail();
  for (const _XZUBNVPAIR* n = parameters; n; n = n->pNext) {
    if (!WriteText(fd, "<param>\n<name>") || !WriteText(fd, n->pszName ? n->pszName : "") ||
        !WriteText(fd, "</name>\n<value>") || !WriteText(fd, n->pszValue ? n->pszValue : "") ||
        !WriteText(fd, "</value>\n</param>\n"))
      return fail();
  }
  if (!WriteText(fd, "</params>\n") || !WriteText(fd, "</pexa>\n")) return fail();
  return ERR_SUCCESS;
}

// Closes and unlinks each file that was opened, then resets, so a second call does nothing.
void CScriptFile::Destroy() {
  if (m_nScriptFd != -1) {
    close(m_nScriptFd);
    m_nScriptFd = -1;
    unlink(m_szScriptPath);
  }
  if (m_nParamFd != -1) {
    close(m_nParamFd);
    m_nParamFd = -1;
    unlink(m_szParamPath);
  }
  _Init();
}
