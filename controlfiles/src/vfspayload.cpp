// Payload pieces shared by the configuration verbs.
#include "vfspayload.h"

#include <stdlib.h>
#include <string.h>

#include <string>

#include "zub/zubcdata.h"
#include "zub/zuberror.h"
#include "zub/zubproc.h"
#include "zubeng/xmldocs.h"
#include "zubeng/status.h"

namespace ZubVfs {

// Written in place of any non-empty stored credential by WriteScripts, so a reply shows only
// whether credentials are set, never their value.
const char kMaskedCredentials[] = "********";

namespace {
// Formats the GUID with four spare bytes beyond the string size; if formatting fails the text is
// empty, and Element then writes "<key/>".
std::string KeyText(const _XZUBGUID& key) {
  char text[ZUBLIB_GUID_STRING_SIZE + 4];
  if (ZUBLIB_GuidToString(text, sizeof text, &key) != ERR_SUCCESS) return "";
  return text;
}

}  // namespace

// Walks the list through pNext, so a null list still yields an empty "<xforms>" pair; the search
// text is escaped by hand because its start tag carries an attribute and goes out through Raw.
void WriteXforms(CReply& reply, const _XZUBXFORM* xforms, const XXFORMSTYLE& style) {
  reply.Open("xforms");
  for (const _XZUBXFORM* x = xforms; x; x = x->pNext) {
    reply.Open("xform");
    // Any nonzero dwRegex counts as true; bCapitals only changes the spelling, for example "TRUE"
    // against "true".
    const char* regex = x->dwRegex ? (style.bCapitals ? "TRUE" : "true") : (style.bCapitals ? "FALSE" : "false");
    // With bSearchNewline the line feed lands inside the search element, so it becomes the first
    // character of the search content.
    reply.Raw(std::string("<search regex=\"") + regex + "\">" + (style.bSearchNewline ? "\n" : ""));
    if (x->pszSearch) reply.Raw(Escape(x->pszSearch, strlen(x->pszSearch)));
    reply.Close("search");
    reply.Element("replace", x->pszReplace).Element("description", x->pszDescription);
    if (style.bKey) reply.Element("key", KeyText(x->xKey));
    reply.Close("xform");
  }
  reply.Close("xforms");
}

void WriteScripts(CReply& reply, const _XZUBSCRIPTDATA* scripts) {
  for (const _XZUBSCRIPTDATA* s = scripts; s; s = s->pNext) {
    reply.Open("pexa").Element("name", s->pszName);
    if (s->pszDescription && *s->pszDescription) reply.Element("description", s->pszDescription);
    reply.Element("key", KeyText(s->xKey)).Number("order", s->wOrder).Number("flags", s->dwFlags);
    // Only scheme value 1 gives "https"; every other value, 0 included, is written as "http".
    reply.Element("scheme", s->dwScheme == 1 ? "https" : "http").Element("cimom", s->pszHost);
    reply.Number("port", s->wPort).Element("namespace", s->pszNamespace).Element("principle", s->pszPrincipal);
    // A null or empty credential gives "<credentials/>", so an unset credential can be told apart
    // from a masked one.
    reply.Element("credentials", s->pszCredentials && *s->pszCredentials ? kMaskedCredentials : "");
    if (s->pszScript && *s->pszScript) {
      // The tag is opened without a line feed, so the CDATA section starts right after "<script>"
      // and no stray line feed is added to the script.
      reply.Open("script", false).Raw(zub::CdataSection(s->pszScript)).Close("script");
    } else {
      reply.Raw("<script/>\n");
    }
    // The params element is left out entirely when there are no parameters, unlike the empty
    // script, which is still written.
    if (s->pParams) {
      reply.Open("params");
      for (const _XZUBNVPAIR* p = s->pParams; p; p = p->pNext)
        reply.Open("param").Element("name", p->pszName).Element("value", p->pszValue).Close("param");
      reply.Close("params");
    }
    reply.Close("pexa");
  }
}

// On a failed document the loop stops but its list is still closed and the rules are still
// written, so the reply stays well-formed while the error code is returned.
uint32_t WriteAffSettings(CReply& reply, const _XZUBCLUSTER& cluster, bool listsAlways) {
  uint32_t code = ERR_SUCCESS;
  reply.Raw((cluster.dwFlags & ZUB_CLUSTER_AFF) ? "<affSettings enabled=\"true\">\n"
                                                : "<affSettings enabled=\"false\">\n");
  // With listsAlways an empty "<monitors>" pair is written even when the cluster has no monitors;
  // otherwise the element is skipped.
  if (cluster.pMonitors || listsAlways) {
    reply.Open("monitors");
    for (const _XZUBMONITOR* m = cluster.pMonitors; m; m = m->pNext) {
      char* doc = ZUBLIB_MonitorToXML(m, 0);
      if (!doc) {
        code = ERR_NO_MEMORY;
        break;
      }
      reply.Raw(doc).Raw("\n");
      // The document comes back heap-allocated and is freed only after Raw has appended it.
      free(doc);
    }
    reply.Close("monitors");
  }
  if (cluster.pRules || listsAlways) {
    reply.Open("rules");
    for (const _XZUBRULE* r = cluster.pRules; r; r = r->pNext) {
      char* doc = ZUBLIB_RuleToXML(r, 0);
      if (!doc) {
        code = ERR_NO_MEMORY;
        break;
      }
      reply.Raw(doc).Raw("\n");
      free(doc);
    }
    reply.Close("rules");
  }
  reply.Close("affSettings");
  return code;
}

// Values 0, 1, 2, 4 and 5 each have their own word; 3 and any value above 5 fall through to
// "cannotConnect".
const char* ConnectionWord(uint32_t state) {
  switch (state) {
    case 0: return "okay";
    case 1: return "authenticating";
    case 2: return "invalidCredentials";
    case 4: return "notAuthorized";
    case 5: return "unknown";
    default: return "cannotConnect";
  }
}

}  // namespace ZubVfs
