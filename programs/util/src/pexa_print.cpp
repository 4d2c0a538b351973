// "pexa -p": a resource's load or unload scripts, one block per script.
#include <stdio.h>

#include "pexa.h"
#include "utilcommands.h"
#include "zub/zuberror.h"
#include "zub/zubrecordops.h"
#include "zubeng/xmldocs.h"

namespace {

// Turns a null pointer into an empty string, so %s never receives null.
const char* Text(const char* text) { return text ? text : ""; }

// Each block begins and ends with an empty line, so the blocks are separated by blank lines.
void PrintScript(FILE* out, const _XZUBSCRIPTDATA* script) {
  fprintf(out, "\n");
  fprintf(out, "Name: %s, ", Text(script->pszName));
  fprintf(out, "Execution Order(Script ID): %d\n", static_cast<int>(script->wOrder));
  fprintf(out, "Description: %s\n", Text(script->pszDescription));
  if (script->dwFlags & 0x01)
    fprintf(out, "CIMOM URL: %s%s:%d\n", script->dwScheme ? "https://" : "http://", Text(script->pszHost),
            static_cast<int>(script->wPort));
  if (script->pParams) {
    fprintf(out, "Parameters:\n");
    // Parameters are printed in the order of the linked list.
    for (const _XZUBNVPAIR* p = script->pParams; p; p = p->pNext)
      fprintf(out, "%s -> %s\n", Text(p->pszName), Text(p->pszValue));
  }
  fprintf(out, "Script Text: '%s'\n", Text(script->pszScript));
  fprintf(out, "\n");
}

}  // namespace

uint32_t PexaPrint(const XPexaRequest& request) {
  bool found = false;
  std::vector<CDsmlString> values;
  uint32_t err = PexaFindScripts(request, false, &found, &values);
  if (err != ERR_SUCCESS || !found) return err;

  fprintf(stderr, "%s scripts for resource '%s':\n", request.bLoad ? "Load" : "Unload", request.pszResource);
  for (const CDsmlString& value : values) {
    _XZUBSCRIPTDATA* script = ZUBLIB_AllocScriptData();
    if (!script) return ERR_NO_MEMORY;
    err = ZUBENG_ParseScriptDataXml(value.GetString(), value.GetLength(), script);
    // Every value is parsed, including those that -i filters out, so a broken value ends the
    // listing even when it would not be printed; blocks already printed remain.
    if (err == ERR_SUCCESS && (request.nScriptId < 0 || request.nScriptId == script->wOrder))
      PrintScript(UtilOutput(), script);
    // Freed before err is checked, so a parse failure does not keep the record.
    ZUBLIB_FreeScriptData(script, 0);
    if (err != ERR_SUCCESS) return err;
  }
  return ERR_SUCCESS;
}
