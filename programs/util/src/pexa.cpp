// "pexa": its options, and finding a resource's scripts in the directory.
#include "pexa.h"

#include <errno.h>
#include <stdlib.h>
#include <strings.h>
#include <unistd.h>

#include "utilcommands.h"
#include "zub/zuberror.h"
#include "zub/zubrecords.h"
#include "zubeng/directory.h"

namespace {

// A script id names an execution order (unsigned 16-bit): decimal digits
// only, so that text such as "abc" is refused instead of read as 0.
bool ReadScriptId(const char* text, int* id) {
  // The first character must be a digit, which refuses empty text, "-1", "+5" and " 5", all of
  // which strtol would accept.
  if (!text || *text < '0' || *text > '9') return false;
  // Cleared first so that a value overflowing long shows as ERANGE and not as an older errno.
  errno = 0;
  char* end = nullptr;
  const long value = strtol(text, &end, 10);
  // *end refuses trailing text such as "1x", and the bound refuses 65536. "65535" is accepted, and
  // "007" gives 7.
  if (errno != 0 || *end != '\0' || value > 0xFFFF) return false;
  *id = static_cast<int>(value);
  return true;
}

}  // namespace

// Searches the cluster's subtree for entries of class g_ppszZubClasses[3] and takes the first
// whose attribute g_ppszZubAttrs[1] matches the resource name. All its messages go to standard
// error.
uint32_t PexaFindScripts(const XPexaRequest& request, bool errorWithLineFeed, bool* found,
                         std::vector<CDsmlString>* scripts) {
  *found = false;
  std::vector<CDsmlEntry> entries;
  // A failed search is returned as ERR_INVALID_OBJECT, whatever err was, so the caller sees the
  // same code as for a missing resource.
  const uint32_t err = ZUBLIB_SearchEntry(request.pszCluster, g_ppszZubClasses[3], &entries);
  if (err != ERR_SUCCESS) {
    // Without a line feed, the error and the not-found message run together on one line.
    fprintf(stderr, errorWithLineFeed ? "Error reading cluster objects from the directory: %d\n"
                                      : "Error reading cluster objects from the directory: %d",
            static_cast<int>(err));
    fprintf(stderr, "Resource '%s' was not found in the directory.\n", request.pszResource);
    return ERR_INVALID_OBJECT;
  }
  for (const CDsmlEntry& entry : entries) {
    const CDsmlString name = entry.GetAttribute(CDsmlString(g_ppszZubAttrs[1])).GetStringValue();
    // Matching ignores letter case, so "web" finds "WEB"; the found line prints the directory's
    // spelling.
    if (strcasecmp(name.GetString(), request.pszResource) != 0) continue;
    fprintf(stderr, "Found resource: %s, %s\n", name.GetString(), entry.GetDN().GetString());
    // This is the attribute resetresources reads as the state. When it is empty, success returns
    // with *found false and *scripts untouched.
    if (entry.GetAttribute(CDsmlString(g_ppszZubAttrs[12])).GetStringValue().IsEmpty()) return ERR_SUCCESS;
    *found = true;
    *scripts = entry.GetAttribute(CDsmlString(g_ppszZubAttrs[request.bLoad ? 15 : 16])).GetStringValueArray();
    return ERR_SUCCESS;
  }
  fprintf(stderr, "Resource '%s' was not found in the directory.\n", request.pszResource);
  return ERR_INVALID_OBJECT;
}

int32_t PEXAHandler(int argc, char** argv, const CommandEntry* entry) {
  // nScriptId -1 selects every script.
  XPexaRequest request{nullptr, nullptr, false, -1};
  bool print = false, execute = false, load = false, unload = false;
  RestartOptions();
  int option;
  while ((option = getopt(argc, argv, "c:pelur:i:")) != -1) {
    // An option is refused only when its opposite was already given, so "-p -e" and "-e -p" both
    // fail; repeating the same option is allowed.
    bool refused = false;
    switch (option) {
      case 'p':
        refused = execute;
        print = true;
        break;
      case 'e':
        refused = print;
        execute = true;
        break;
      case 'l':
        refused = unload;
        load = true;
        break;
      case 'u':
        refused = load;
        unload = true;
        break;
      case 'c':
        request.pszCluster = optarg;
        break;
      case 'r':
        request.pszResource = optarg;
        break;
      case 'i':
        // Text that is not a plain decimal of at most 65535 ends the command with the help.
        refused = !ReadScriptId(optarg, &request.nScriptId);
        break;
      default:
        refused = true;
        break;
    }
    if (refused) {
      PrintCommandHelp(entry);
      return -1;
    }
  }
  // Cluster, resource, one of -p/-e and one of -l/-u are all required.
  if (!request.pszCluster || !request.pszResource || !(print || execute) || !(load || unload)) {
    PrintCommandHelp(entry);
    return -1;
  }
  request.bLoad = load;
  const uint32_t result = print ? PexaPrint(request) : PexaExecute(request);
  return result != ERR_SUCCESS ? -1 : 0;
}
