// Scripts: resource scripts run in an embedded Perl interpreter, and the script API they call.
// The two temporary files of one script run: the script with its tokens
// substituted, and the XML list of the run's parameters. Both live in the
// installation root's /tmp, mode 0600, and go with Destroy().
#pragma once

#include <cstdint>

#include "zub/zubproc.h"
#include "zub/zubrecords.h"

class CScriptFile {
 public:
  CScriptFile() { _Init(); }
  ~CScriptFile() { Destroy(); }
  CScriptFile(const CScriptFile&) = delete;
  CScriptFile& operator=(const CScriptFile&) = delete;

  void _Init();
  // Creates both files and writes them; the first failure is returned and
  // the later steps are skipped.
  uint32_t Create(const char* text, const _XZUBNVPAIR* parameters);
  uint32_t CreateTempFiles();
  // The script text with %version%, %paramFile%, %name% (a parameter's
  // value) and %% substituted; 1025 for a token that names nothing.
  uint32_t CreateScriptFile(const char* text, const _XZUBNVPAIR* parameters) const;
  uint32_t CreateParamFile(const _XZUBNVPAIR* parameters) const;
  // Closes and removes every file that is open; empties the paths.
  void Destroy();

  const char* ScriptPath() const { return m_szScriptPath; }
  const char* ParamPath() const { return m_szParamPath; }

 private:
  char m_szScriptPath[ZUBLIB_TEMP_PATH_MAX];
  int m_nScriptFd;
  char m_szParamPath[ZUBLIB_TEMP_PATH_MAX];
  int m_nParamFd;
};
