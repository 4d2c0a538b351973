// The settings file as the engine writes it, for the tests of the settings.
#pragma once

#include <map>
#include <string>

namespace settingstest {

// The file for the defaults with some values replaced, in byte order of the
// keys.
inline std::string Document(const std::map<std::string, std::string>& changes = {}) {
  std::map<std::string, std::string> values = {
      {"adminGroupName", "zubgroup"},   {"authorizationCacheTTL", "300"},
      {"cimAllowPlainHttp", "0"},
      {"cimCaFile", ""},
      {"cimConnectTimeout", "15"},      {"cimReceiveTimeout", "15"},
      {"cimSendTimeout", "15"},         {"idlePriorityThreshold", "3"},
      {"initialNormalThreads", "3"},    {"initialPriorityThreads", "2"},
      {"ipcResponseTimeout", "45"},     {"maximumPriorityThreads", "20"},
      {"minimumPriorityThreads", "2"},  {"resourceOfflineTimeout", "300"},
      {"resourceOnlineTimeout", "300"}, {"scanForNewDevicesDelay", "5"},
  };
  for (const auto& c : changes) values[c.first] = c.second;
  std::string doc =
      "<!-- The contents of this file are generated automatically.  Changes made to this file will "
      "not be saved. -->\n<zubSettings>";
  for (const auto& v : values) doc += "<" + v.first + ">" + v.second + "</" + v.first + ">";
  return doc + "</zubSettings>";
}

}  // namespace settingstest
