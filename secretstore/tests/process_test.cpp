// Blobs across processes: a blob protected by one program opens in another
// that holds a copy of the cluster's key file, and not in one with a key
// file of its own. Programs that start at once on a fresh root agree on one
// key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "ptk/ptk2.h"
#include "zubtest/zubtest.h"

namespace {

struct XRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Starts secret_tool under `root` without a shell.
pid_t Start(const std::string& root, const std::vector<std::string>& args, int* outFd,
            int* errFd) {
  // The tool is a separate program with its own copy of the secret store, so each run is a new
  // process whose only link to this test is the files under root.
  std::string tool = zubtest::BuildDir() + "/tests/secret_tool";
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return -1;
  pid_t pid = fork();
  // In the child, stdout and stderr go to the pipes' write ends. The root is set only in the
  // child's environment, and execv passes each argument verbatim, with no shell to split or expand
  // it. If execv returns, _exit(127) ends the child without running the forked copy of the test's
  // exit handlers, and Finish then reports status 127.
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    setenv("ZUB_ROOT", root.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  // The parent must close its copies of the write ends, or Drain would never see end of file,
  // because a write end would stay open after the child exits.
  close(out[1]);
  close(err[1]);
  *outFd = out[0];
  *errFd = err[0];
  return pid;
}

// Reads until end of file or a read error, then closes fd.
std::string Drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

XRun Finish(pid_t pid, int outFd, int errFd) {
  XRun r;
  // Both pipes are read to end of file before waitpid reaps the child.
  r.out = Drain(outFd);
  r.err = Drain(errFd);
  int status = 0;
  waitpid(pid, &status, 0);
  // The status is -1 when the child did not exit normally, for example when a signal killed it.
  // The trailing newline that PrintHex and Fail both print is then stripped, so out compares with
  // bare hex and err with a bare code number.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
  while (!r.err.empty() && r.err.back() == '\n') r.err.pop_back();
  return r;
}

XRun RunTool(const std::string& root, const std::vector<std::string>& args) {
  int o, e;
  pid_t pid = Start(root, args, &o, &e);
  return Finish(pid, o, e);
}

void CopyKeyFile(const std::string& fromRoot, const std::string& toRoot) {
  std::string to = toRoot + PTK_PARTITION_KEY_PATH;
  std::string dir = to.substr(0, to.rfind('/'));
  // Creates each directory level below toRoot, which must already exist. For example, with toRoot
  // /t and a key path of /a/b/key, dir is /t/a/b, so p=4 makes /t/a and p=6 makes /t/a/b. A level
  // that already exists makes mkdir fail, and that failure is ignored.
  for (size_t p = toRoot.size() + 1; p <= dir.size(); ++p)
    if (p == dir.size() || dir[p] == '/') mkdir(dir.substr(0, p).c_str(), 0700);
  std::ifstream in(fromRoot + PTK_PARTITION_KEY_PATH, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  // Closing first flushes the copy, and the mode is then set to 0600, the same mode the first test
  // checks on the source.
  chmod(to.c_str(), 0600);
}

// Passed as hex text. It compares equal with the tool's output only because it is lowercase, as
// PrintHex's %02x prints.
const char kSecret[] = "61646d696e00733363723374";  // "admin\0s3cr3t"

}  // namespace

TEST(SecretProcessTest, BlobOpensWhereverTheClusterKeyFileIs) {
  zubtest::TempDir nodeA("nodeA"), nodeB("nodeB"), otherCluster("other");
  // The same three roots serve both modes, so the second mode runs with the key files already in
  // place.
  for (const char* mode : {"4", "5"}) {
    SCOPED_TRACE(std::string("mode ") + mode);
    // The trailing "00" appends one zero byte to the secret.
    XRun made = RunTool(nodeA.path(), {"protect", mode, std::string(kSecret) + "00"});
    ASSERT_EQ(0, made.status) << made.err;
    struct stat st;
    ASSERT_EQ(0, stat((nodeA.path() + PTK_PARTITION_KEY_PATH).c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);

    // nodeB gets only nodeA's key file.
    CopyKeyFile(nodeA.path(), nodeB.path());
    XRun opened = RunTool(nodeB.path(), {"unprotect", made.out});
    EXPECT_EQ(0, opened.status) << opened.err;
    EXPECT_EQ(std::string(kSecret) + "00", opened.out);

    // otherCluster holds no copy of nodeA's key file. Fail prints the store's code, so the trimmed
    // stderr is that number alone.
    XRun refused = RunTool(otherCluster.path(), {"unprotect", made.out});
    EXPECT_EQ(1, refused.status);
    EXPECT_EQ(std::to_string(PTKE_WRAPPED_KEY), refused.err);
  }
}

TEST(SecretProcessTest, ProgramsStartingTogetherShareOneNewKey) {
  // All six tool processes start before any is waited for, so they race to create the fresh root's
  // first key.
  zubtest::TempDir root("fresh");
  struct XStarted {
    pid_t pid;
    int out, err;
  };
  std::vector<XStarted> started;
  for (int i = 0; i < 6; ++i) {
    XStarted s;
    s.pid = Start(root.path(), {"protect", "4", kSecret}, &s.out, &s.err);
    started.push_back(s);
  }
  std::vector<std::string> blobs;
  for (auto& s : started) {
    XRun r = Finish(s.pid, s.out, s.err);
    ASSERT_EQ(0, r.status) << r.err;
    blobs.push_back(r.out);
  }
  // A later run on the same root must open every blob with the key now on disk, which holds only
  // if all six used that one key.
  for (const auto& blob : blobs) {
    XRun r = RunTool(root.path(), {"unprotect", blob});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kSecret, r.out);
  }
}
