// "pexa -e": runs a resource's load or unload scripts by hand, in this
// process, with the parameters the engine gives them when it moves the
// resource.
#include <syslog.h>

#include "pexa.h"
#include "zub/zuberror.h"
#include "zub/zublog.h"
#include "zub/zubrecordops.h"
#include "zubeng/perlengine.h"
#include "zubeng/resources.h"
#include "zubeng/xmldocs.h"

namespace {

// The selected scripts as one list in value order; null for none.
uint32_t ParseScripts(const XPexaRequest& request, const std::vector<CDsmlString>& values,
                      _XZUBSCRIPTDATA** list) {
  *list = nullptr;
  _XZUBSCRIPTDATA** tail = list;
  for (const CDsmlString& value : values) {
    _XZUBSCRIPTDATA* script = ZUBLIB_AllocScriptData();
    if (!script) return ERR_NO_MEMORY;
    if (ZUBENG_ParseScriptDataXml(value.GetString(), value.GetLength(), script) != ERR_SUCCESS) {
      ZUBLIB_FreeScriptData(script, 0);
      return ERR_INVALID_XML;
    }
    if (request.nScriptId >= 0 && request.nScriptId != script->wOrder) {
      ZUBLIB_FreeScriptData(script, 0);
      continue;
    }
    *tail = script;
    tail = &script->pNext;
  }
  return ERR_SUCCESS;
}

}  // namespace

uint32_t PexaExecute(const XPexaRequest& request) {
  bool found = false;
  std::vector<CDsmlString> values;
  uint32_t result = PexaFindScripts(request, true, &found, &values);
  if (result != ERR_SUCCESS || !found) return result;

  CPerlEngine engine;
  _XZUBSCRIPTDATA* scripts = nullptr;
  _XZUBNVPAIR* parameters = nullptr;
  result = ParseScripts(request, values, &scripts);
  if (result == ERR_SUCCESS) {
    // "force": by hand, the scripts see the state the operation starts from.
    result = request.bLoad ? ZUBLIB_GetOnlineParams(&parameters, request.pszResource, true)
                           : ZUBLIB_GetOfflineParams(&parameters, request.pszResource, true);
  }
  if (result == ERR_SUCCESS && scripts) {
    result = engine.Init(scripts, parameters);
    if (result == ERR_SUCCESS) {
      ZUBLIB_Log(LOG_NOTICE, "PEXAHandler(331.r862): Executing PEXA %s scripts for resource '%s'...",
                 request.bLoad ? "load" : "unload", request.pszResource);
      result = engine.Execute();
    }
  }
  // The engine lets go of the records before they are freed.
  engine.Deinit();
  ZUBLIB_FreeScriptData(scripts, 1);
  ZUBLIB_FreeNVPair(parameters, 1);
  ZUBLIB_Log(LOG_NOTICE, "PEXAHandler(348.r862): ... status=%d\n", static_cast<int>(result));
  return result;
}
