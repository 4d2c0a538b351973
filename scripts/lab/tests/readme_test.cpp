// The README as a newcomer reads it: its layout table names the folders
// that are there, and every folder that builds something is in it.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <sstream>
#include <string>

#include "zubtest/zubtest.h"

namespace {

TEST(Readme, LayoutTableListsTheFoldersThatAreThere) {
  const std::string top = zubtest::SourceDir();
  std::istringstream in(zubtest::ReadFile(top + "/README.md"));
  std::set<std::string> listed;
  bool inLayout = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inLayout = line == "## Layout";
    // Rows: | `folder/` | what |
    if (!inLayout || line.rfind("| `", 0) != 0) continue;
    std::string folder = line.substr(3, line.find('`', 3) - 3);
    EXPECT_EQ(folder.back(), '/') << line;
    listed.insert(folder.substr(0, folder.size() - 1));
  }
  ASSERT_FALSE(listed.empty()) << "no layout table in README.md";

  struct stat st;
  for (const std::string& folder : listed) {
    EXPECT_TRUE(stat((top + "/" + folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        << folder << "/ is listed but not there";
  }
  DIR* dir = opendir(top.c_str());
  ASSERT_NE(dir, nullptr);
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (stat((top + "/" + name + "/CMakeLists.txt").c_str(), &st) == 0) {
      EXPECT_EQ(listed.count(name), 1u) << name << "/ builds something but is not listed";
    }
  }
  closedir(dir);
}

}  // namespace
