// "driver": lists or clears the status logs that an identity-synchronisation
// driver keeps on its publisher and subscriber objects.
#include <unistd.h>

#include <string>
#include <vector>

#include "utilcommands.h"
#include "zub/zuberror.h"
#include "zubeng/directory.h"

namespace {

// Attribute whose values are the log lines: the listing prints each value, and the clear deletes
// the whole attribute at once.
const char kStatusLog[] = "Kivra-StatusLog";

// One row per log-holding child of the driver: the RDN prefix that, put before the driver DN,
// names the object, and the printf formats written for it.
struct XChannel {
  const char* pszRdn;        // "cn=Publisher," before the driver DN
  const char* pszSearching;  // listing's line (the clear omits its leading line feed)
  const char* pszLogTitle;
  const char* pszClearError;
  const char* pszCleared;
  const char* pszNoEntries;
};

// Publisher comes before subscriber, and both commands stop at the first failed read, so for a
// missing driver the subscriber line is never printed.
const XChannel kChannels[] = {
    {"cn=Publisher,", "\nSearching for publisher object: %s\n", "Publisher Log - %d Entries \n",
     "Error clearing publisher log: %d\n", "Publisher log cleared.\n", "No publisher log entries.\n"},
    {"cn=Subscriber,", "\nSearching for subscriber object: %s\n", "Subscriber Log - %d Entries \n",
     "Error clearing subscriber log: %d\n", "Subscriber log cleared.\n", "No subscriber log entries.\n"},
};

// Printed above and below each log title.
const char kRule[] = "################################\n";

// On a failed read the code is written to standard error and returned, and *log is left as it was;
// on success *log gets every value of the status log, one string each.
uint32_t ReadLog(const std::string& dn, std::vector<CDsmlString>* log) {
  CDsmlEntry entry;
  const uint32_t err = ZUBLIB_ReadEntry(dn.c_str(), false, &entry);
  if (err != ERR_SUCCESS) {
    fprintf(stderr, "Error reading object from the directory: %d\n", static_cast<int>(err));
    return err;
  }
  *log = entry.GetAttribute(CDsmlString(kStatusLog)).GetStringValueArray();
  return ERR_SUCCESS;
}

// For each channel it builds the DN, prints the search line, then a title with the value count,
// then each value on its own line. For example, two values give "Publisher Log - 2 Entries". A
// read error returns at once, and what earlier channels printed stays.
uint32_t ListLogs(const char* driverDN) {
  FILE* out = UtilOutput();
  for (const XChannel& channel : kChannels) {
    const std::string dn = std::string(channel.pszRdn) + driverDN;
    // The dn is the only argument the search format takes.
    fprintf(out, channel.pszSearching, dn.c_str());
    std::vector<CDsmlString> log;
    const uint32_t err = ReadLog(dn, &log);
    if (err != ERR_SUCCESS) return err;
    fprintf(out, "%s", kRule);
    fprintf(out, channel.pszLogTitle, static_cast<int>(log.size()));
    fprintf(out, "%s", kRule);
    for (const CDsmlString& line : log) fprintf(out, "%s\n", line.GetString());
  }
  return ERR_SUCCESS;
}

// Reads before it modifies, so a missing object stops the command before anything changes. An
// empty log prints its "No ... entries" line and is not modified.
uint32_t ClearLogs(const char* driverDN) {
  FILE* out = UtilOutput();
  for (const XChannel& channel : kChannels) {
    const std::string dn = std::string(channel.pszRdn) + driverDN;
    // The +1 skips the leading line feed, so the clear's lines have no blank line between them.
    fprintf(out, channel.pszSearching + 1, dn.c_str());
    std::vector<CDsmlString> log;
    uint32_t err = ReadLog(dn, &log);
    if (err != ERR_SUCCESS) return err;
    if (log.empty()) {
      fprintf(out, "%s", channel.pszNoEntries);
      continue;
    }
    // A delete whose attribute carries no values removes the attribute with all its values.
    CDsmlModification clear(CDsmlModification::OP_DELETE, CDsmlAttribute(CDsmlString(kStatusLog)));
    err = ZUBLIB_ModifyEntry(dn.c_str(), false, &clear, 1);
    if (err != ERR_SUCCESS) {
      // Returns here, so a failed publisher clear leaves the subscriber log untouched.
      fprintf(stderr, channel.pszClearError, static_cast<int>(err));
      return err;
    }
    fprintf(out, "%s", channel.pszCleared);
  }
  return ERR_SUCCESS;
}

}  // namespace

// Both -d and at least one of -l or -c are needed, or the help is printed. Any directory error
// gives -1, otherwise the result is 0.
int32_t DriverHandler(int argc, char** argv, const CommandEntry* entry) {
  const char* driverDN = nullptr;
  bool list = false, clear = false;
  // The vector starts at the command word, and main's getopt has already run, so parsing must
  // start over.
  RestartOptions();
  int option;
  while ((option = getopt(argc, argv, "cld:")) != -1) {
    switch (option) {
      case 'c':
        clear = true;
        break;
      case 'l':
        list = true;
        break;
      case 'd':
        driverDN = optarg;
        break;
      default:
        PrintCommandHelp(entry);
        return -1;
    }
  }
  if (!driverDN || !(list || clear)) {
    PrintCommandHelp(entry);
    return -1;
  }
  // Both given: only the list runs.
  const uint32_t result = list ? ListLogs(driverDN) : ClearLogs(driverDN);
  return result != ERR_SUCCESS ? -1 : 0;
}
