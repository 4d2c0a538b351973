// The settings file as the engine writes it, for the tests of the settings.
#pragma once

#include <map>
#include <string>

namespace settingstest {

// The file for the defaults, byte for byte: the keys in byte order.
const char kDefaultsFile[] =
    "<!-- The contents of this file are generated automatically.  Changes made to this file will "
    "not be saved. -->\n<zubSettings>"
    "<adminGroupName>zubgroup</adminGroupName><authorizationCacheTTL>300</authorizationCacheTTL>"
    "<cimAllowPlainHttp>0</cimAllowPlainHttp><cimCaFile></cimCaFile>"
    "<cimConnectTimeout>15</cimConnectTimeout><cimReceiveTimeout>15</cimReceiveTimeout>"
    "<cimSendTimeout>15</cimSendTimeout><idlePriorityThreshold>3</idlePriorityThreshold>"
    "<initialNormalThreads>3</initialNormalThreads><initialPriorityThreads>2</initialPriorityThreads>"
    "<ipcResponseTimeout>45</ipcResponseTimeout><maximumPriorityThreads>20</maximumPriorityThreads>"
    "<minimumPriorityThreads>2</minimumPriorityThreads><resourceOfflineTimeout>300</resourceOfflineTimeout>"
    "<resourceOnlineTimeout>300</resourceOnlineTimeout><scanForNewDevicesDelay>5</scanForNewDevicesDelay>"
    "</zubSettings>";

// The file for the defaults with some values replaced; a key that has no
// default gives a text no file matches.
inline std::string Document(const std::map<std::string, std::string>& changes = {}) {
  std::string doc = kDefaultsFile;
  for (const auto& c : changes) {
    const std::string open = "<" + c.first + ">";
    const size_t from = doc.find(open);
    if (from == std::string::npos) return "(no default for " + c.first + ")";
    const size_t value = from + open.size();
    doc.replace(value, doc.find("</" + c.first + ">", value) - value, c.second);
  }
  return doc;
}

}  // namespace settingstest
