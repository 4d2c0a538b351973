// Handler definitions of the cluster services' own control files: writing
// one into a file of the administration file system makes it a control file
// served by libvekadmin.
#pragma once

#include <string>

namespace vekadmin {

struct XControlFile {
  const char* file;       // in /admin/Tarvex/Cluster
  const char* parameter;  // handed to the write function
};
extern const XControlFile g_xControlFiles[3];
extern const char* const g_pszAdminDirectory;   // "/admin/Tarvex/Cluster"
extern const char* const g_pszWriteFunction;    // "VEKADM_CommandHandler"

// The definition document of one command file.
std::string Definition(const std::string& library, const char* parameter);

// Writes the three definitions under `root` (creating the directories);
// false with a message on failure.
bool InstallDefinitions(const std::string& root, const std::string& library, std::string* error);

}  // namespace vekadmin
