// The partition scenario in a lab whose clusters run in network namespaces
// of their own (scripts/lab.sh up --netns): c1's link taken down and brought
// back. The test asks that the scenario passed (the copy the cut-off c1 kept
// ends after the heal, every status engine agrees where the resource runs),
// printed its figures, and that down leaves no namespace behind.
#include <unistd.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "afs/afsmounttest.h"
#include "labprobe.h"
#include "zubtest/zubprocess.h"
#include "zubtest/zubtest.h"

namespace {

// The namespace names `up` announces in its line
// "lab: network namespaces A, B, C, linked by a bridge in HUB".
std::vector<std::string> AnnouncedNamespaces(const std::string& out) {
  const std::string head = "lab: network namespaces ";
  size_t at = out.find(head);
  if (at == std::string::npos) return {};
  // The list may wrap onto further lines; it ends with the bridge's own.
  const size_t bridge = out.find("linked by a bridge", at);
  const size_t end = bridge == std::string::npos ? std::string::npos : out.find('\n', bridge);
  std::string line = out.substr(at + head.size(), end == std::string::npos ? std::string::npos : end - at - head.size());
  for (char& c : line) {
    if (c == ',') c = ' ';
  }
  std::vector<std::string> names;
  std::istringstream words(line);
  for (std::string w; words >> w;) {
    if (w.rfind("zublab", 0) == 0) names.push_back(w);
  }
  return names;
}

class PartitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AFSTEST_SKIP_WITHOUT_FUSE();
    if (geteuid() != 0) GTEST_SKIP() << "the lab mounts file systems for its nodes: run as root";
    // A fixed folder of the build: a run that ctest timed out left its lab
    // there, and the down below (or ctest's clean-up run) ends it.
    env_ = {"ZUB_LAB_DIR=" + zubtest::BuildDir() + "/lab-partition", "ZUB_LAB_BUILD_DIR=" + zubtest::BuildDir(),
            "ZUB_LAB_NO_BUILD=1"};
    zubtest::XRun r = Lab({"down"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  void TearDown() override {
    if (!env_.empty()) Lab({"down"});
  }

  zubtest::XRun Lab(const std::vector<std::string>& args) {
    std::vector<std::string> argv{zubtest::SourceDir() + "/scripts/lab.sh"};
    argv.insert(argv.end(), args.begin(), args.end());
    return zubtest::RunProgram(argv, env_);
  }

  std::vector<std::string> env_;
};

TEST_F(PartitionTest, CutAndHeal) {
  zubtest::XRun r = Lab({"up", "--netns"});
  if (r.status != 0 && r.err.find("network namespaces cannot be made here") != std::string::npos) {
    GTEST_SKIP() << r.err;
  }
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> namespaces = AnnouncedNamespaces(r.out);
  ASSERT_EQ(namespaces.size(), 4u) << r.out;
  EXPECT_NE(r.out.find("  network namespace  /run/netns/" + namespaces[0] + ", link up"), std::string::npos)
      << r.out;

  r = Lab({"scenario", "partition"});
  const size_t result = r.out.find("\nresult of partition:");
  std::cout << r.out.substr(result == std::string::npos ? 0 : result) << std::flush;  // the figures, for the log
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const char* figure : {"cut at ", "while cut, c1: ", "while cut, c2: ", "while cut, c3: ", "while cut, c1 elected: ",
                             "POOL1_SERVER: online while cut ", "after the heal, c1: ",
                             "settled ", "POOL1_SERVER ends ", "ok   the cut holds",
                             "POOL1_SERVER: heal to one copy ", "every status engine places POOL1_SERVER at ",
                             "ok   no resource runs in two clusters at the end",
                             "ok   c2 reaches c1 again after the heal", "ok   the group settles after the heal"}) {
    EXPECT_NE(r.out.find(figure), std::string::npos) << figure << "\n" << r.out << r.err;
  }
  const std::string svg = ScenarioPicture(r.out);
  for (const char* word : {"link cut at ", "link healed at ", ": c1 lost (", "failover off c1 at "})
    EXPECT_NE(svg.find(word), std::string::npos) << "the picture lacks: " << word << "\n" << r.out;

  r = Lab({"down"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  for (const std::string& name : namespaces) EXPECT_FALSE(Exists("/run/netns/" + name)) << name;
}

}  // namespace
