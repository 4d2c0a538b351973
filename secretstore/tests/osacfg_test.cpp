// The crypto configuration file: writing and reading lines, settings by name
// and id, the product's directories, file paths by class and file handles.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "secretstore/osacfg.h"
#include "zubtest/zubtest.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a fresh TempRoot, under which the configuration file lives at the same
// root-relative path.
class OsaCfgTest : public ::testing::Test {
 protected:
  std::string ConfigPath() const { return root_ / "/etc/opt/tarvex/tolq64.cfg"; }
  void WriteConfig(const std::string& text) {
    root_.MakeDirs("/etc/opt/tarvex");
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before anything reads it.
    std::ofstream(ConfigPath(), std::ios::binary) << text;
  }
  std::string Uid() const { return std::to_string(getuid()); }
  zubtest::TempRoot root_;
};

}  // namespace

// Lines have the form name:type:length:value. Bytes are written as two-digit hex separated by
// colons. A refused line returns 0 and writes nothing.
TEST_F(OsaCfgTest, WritingLines) {
  const uint8_t bytes[] = {0x00, 0x01, 0xff};
  const std::string longName(33, 'n');
  const std::string longText(300, 't');
  struct Case {
    const char* name;
    char type;
    const void* value;
    int32_t length;
    int32_t result;
    std::string line;
  } cases[] = {
      {"K", 's', "abc", 3, 3, "K:s:3:abc\n"},
      {"k", 'b', bytes, 3, 3, "k:b:3:00:01:ff\n"},
      {"Empty", 'b', bytes, 0, 0, "Empty:b:0\n"},
      {longName.c_str(), 's', "x", 1, 0, ""},
      {"a:b", 's', "x", 1, 0, ""},
      {"", 's', "x", 1, 0, ""},
      {"K", 's', "two\nlines", 9, 0, ""},  // would forge a second line
      {"K", 's', longText.c_str(), 300, 0, ""},
      {"K", 'b', longText.c_str(), 98, 0, ""},  // 1 + 3 x 98 + 8 > 300
      {"K", 'x', "abc", 3, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name).substr(0, 8) + " " + c.type);
    // A fresh directory per case means each file holds at most that case's one line.
    zubtest::TempDir dir("cfgw");
    int fd = open((dir / "f").c_str(), O_RDWR | O_CREAT, 0600);
    EXPECT_EQ(c.result, OSA_unxCfgWrite(fd, c.name, c.type, c.value, c.length));
    close(fd);
    EXPECT_EQ(c.line, ReadAll(dir / "f"));
  }
}

// A lookup returns the value length; for text this includes the terminator, so "abc" needs 4. Text
// that does not fit returns the needed length and leaves the buffer untouched. Bytes above
// capacity give -1. Fewer bytes than stated copy what is present and return 0.
TEST_F(OsaCfgTest, LookingUpLines) {
  // The 400-character value makes this line too long, and like any unparsed line it ends the
  // search.
  const std::string longLine = "X:s:1:" + std::string(400, 'x') + "\n";
  struct Case {
    const char* what;
    std::string file;
    int32_t capacity;
    int32_t result;
    std::string value;  // what the buffer holds afterwards
  } cases[] = {
      {"text that fits", "K:s:3:abc\n", 4, 4, std::string("abc\0", 4)},
      {"text one short", "K:s:3:abc\n", 3, 4, "...."},
      {"bytes", "K:b:2:01:02\n", 4, 2, "\x01\x02.."},
      {"bytes above capacity", "K:b:2:01:02\n", 1, -1, "...."},
      {"fewer bytes than said", "K:b:2:01\n", 4, 0, "\x01..."},
      {"more bytes than said", "K:b:2:01:02:03\n", 4, 2, "\x01\x02.."},
      {"negative byte length", "K:b:-3:00\n", 4, -3, "...."},
      {"another key first", "A:s:1:x\nK:s:1:y\n", 4, 2, std::string("y\0..", 4)},
      {"missing", "A:s:1:x\n", 4, 0, "...."},
      {"case matters", "k:s:1:x\n", 4, 0, "...."},
      {"unparsed line ends the search", "junk\nK:s:1:y\n", 4, 0, "...."},
      {"name too long", std::string(33, 'n') + ":s:1:x\nK:s:1:y\n", 4, 0, "...."},
      {"line too long", longLine + "K:s:1:y\n", 4, 0, "...."},
      {"unknown type", "K:z:1:x\n", 4, 0, "...."},
      {"no line feed at the end", "K:s:1:x", 4, 0, "...."},
      {"empty value", "K:s:0:\n", 4, 0, "...."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteConfig(c.file);
    char value[4] = {'.', '.', '.', '.'};
    EXPECT_EQ(c.result,
              OSA_query_registry_value(ConfigPath().c_str(), "K", nullptr, value, c.capacity));
    EXPECT_EQ(c.value, std::string(value, 4));
  }
  // A missing configuration file gives -1.
  EXPECT_EQ(-1, OSA_query_registry_value((root_ / "/none").c_str(), "K", nullptr, nullptr, 4));

  // Reading line by line gives the name and type of each.
  WriteConfig("A:s:1:x\nB:b:1:7f\n");
  int fd = open(ConfigPath().c_str(), O_RDONLY);
  char name[OSA_CFG_NAME_MAX + 1], type = 0, value[8];
  // Reads consume one line each. Text returns its length plus the terminator (2), bytes their
  // count (1), and the end of the file 0.
  EXPECT_EQ(2, OSA_unxCfgRead(fd, name, &type, value, sizeof value));
  EXPECT_STREQ("A", name);
  EXPECT_EQ('s', type);
  EXPECT_EQ(1, OSA_unxCfgRead(fd, name, &type, value, sizeof value));
  EXPECT_STREQ("B", name);
  EXPECT_EQ(0x7f, static_cast<uint8_t>(value[0]));
  EXPECT_EQ(0, OSA_unxCfgRead(fd, name, &type, value, sizeof value));
  close(fd);
}

TEST_F(OsaCfgTest, SettingsReportFailuresAsNegativeCodes) {
  int32_t value = 99, length = 4;
  // No configuration file at all.
  EXPECT_EQ(-1, getIntegerFromCFG("Trace", &value, &length));
  EXPECT_EQ(0, value);
  char text[16] = "untouched";
  length = sizeof text;
  EXPECT_EQ(-1, OSA_GetResource(OSA_RES_TRACE_FILE, text, &length));
  // A failed resource lookup sets the length to -1 and leaves the buffer as it was.
  EXPECT_EQ(-1, length);
  EXPECT_STREQ("untouched", text);

  WriteConfig("Trace:b:2:01:02\nRestrictionLevel:b:4:00:00:00:05\nDAC:s:4:abcd\n"
              "TraceFile:s:9:/var/x/y\nBig:b:5:01:02:03:04:05\nWord:s:1:1\n");
  struct IntCase {
    const char* key;
    int32_t capacity, result, value;
  } ints[] = {
      {"Trace", 4, 0, 258},      {"RestrictionLevel", 4, 0, 5}, {"Trace", 5, -13, 0},
      {"Missing", 4, -7, 0},     {"Big", 4, -1, 0},             {"Word", 4, -13, 0},
  };
  for (const IntCase& c : ints) {
    SCOPED_TRACE(c.key);
    value = 99;
    length = c.capacity;
    EXPECT_EQ(c.result, getIntegerFromCFG(c.key, &value, &length));
    // The value is not checked in the -13 cases.
    if (c.result != -13) {
      EXPECT_EQ(c.value, value);
    }
  }

  struct ResourceCase {
    uint32_t id;
    int32_t capacity, result, length;
    std::string value;
  } resources[] = {
      {OSA_RES_DAC, 16, 0, 5, "abcd"},
      {OSA_RES_TRACE_FILE, 16, 0, 9, "/var/x/y"},
      {OSA_RES_TRACE_FILE, 8, -1, 9, "untouched"},  // nothing copied is no success
      {OSA_RES_DAC2, 16, -7, 0, "untouched"},
      {OSA_RES_TRACE, 4, 0, 0, ""},
      {4097, 16, -18, 0, "untouched"},
      {4105, 16, -18, 0, "untouched"},
  };
  for (const ResourceCase& c : resources) {
    SCOPED_TRACE(c.id);
    char buffer[16] = "untouched";
    length = c.capacity;
    EXPECT_EQ(c.result, OSA_GetResource(c.id, buffer, &length));
    EXPECT_EQ(c.length, length);
    // The Trace resource comes back as a native int32 (258 from bytes 01 02) with the length set
    // to 0.
    if (c.id != OSA_RES_TRACE) {
      EXPECT_EQ(c.value, buffer);
    } else {
      int32_t v;
      std::memcpy(&v, buffer, 4);
      EXPECT_EQ(258, v);
    }
  }
}

TEST_F(OsaCfgTest, PathsByClass) {
  WriteConfig("ConfigDirectory:s:4:/sys\nUserDirectoryRoot:s:6:/users\n");
  ASSERT_EQ(0, _GetTOLQDirectories());
  EXPECT_STREQ("/sys", OSA_Get_TOLQ_SystemPath());
  EXPECT_STREQ("/users", OSA_Get_TOLQ_UserPath());
  const std::string user = "/users/" + Uid() + "/";
  // Class 0 is the system directory and class 1 is the user root plus the uid and a slash; other
  // classes append a file name. A nonempty path returns its length plus the terminator. Class 14
  // returns 0 and an empty string.
  struct Case {
    uint32_t cls;
    std::string path;
  } cases[] = {{0, "/sys"},
               {1, user},
               {2, "/sys/machine.key"},
               {4, user + "user.key"},
               {11, "/sys/algorithms.cfg"},
               {13, user + "user.seed"},
               {14, ""}};
  for (const Case& c : cases) {
    char out[OSA_PATH_MAX] = "x";
    EXPECT_EQ(c.path.empty() ? 0 : static_cast<int32_t>(c.path.size() + 1),
              OSA_cfg_BuildPath(c.cls, out))
        << c.cls;
    EXPECT_EQ(c.path, out) << c.cls;
  }
}

TEST_F(OsaCfgTest, UserRootOfOneCharacterMeansTheSystemDirectory) {
  WriteConfig("ConfigDirectory:s:4:/sys\nUserDirectoryRoot:s:1:/\n");
  ASSERT_EQ(0, _GetTOLQDirectories());
  // A user root of "/" (length 1) makes the user path the same as the system path.
  EXPECT_STREQ("/sys", OSA_Get_TOLQ_UserPath());
}

TEST_F(OsaCfgTest, DirectoriesNeedAConfigDirectoryOfAtMost200Bytes) {
  // The stated length 201 (a slash plus 200 bytes) makes both calls fail with -14. Building a path
  // then returns 0, and the system path stays empty.
  WriteConfig("ConfigDirectory:s:201:/" + std::string(200, 'd') + "\n");
  EXPECT_EQ(-14, _GetTOLQDirectories());
  EXPECT_EQ(-14, OSA_cfg_Init(nullptr));
  char out[OSA_PATH_MAX];
  EXPECT_EQ(0, OSA_cfg_BuildPath(2, out));
  EXPECT_STREQ("", OSA_Get_TOLQ_SystemPath());
}

TEST_F(OsaCfgTest, HandlesOnTheProductsFiles) {
  const std::string sys = root_.MakeDirs("/sys");
  const std::string users = root_.MakeDirs("/users");
  const std::string trace = root_ / "/trace.log";
  WriteConfig("ConfigDirectory:s:0:" + sys + "\nUserDirectoryRoot:s:0:" + users +
              "\nTraceFile:s:0:" + trace + "\nTrace:b:1:01\nMkUserDir:s:0:mkdir -p " + users +
              "/" + Uid() + "\n");
  { std::ofstream touch(trace); }
  ASSERT_EQ(0, OSA_cfg_Init(nullptr));

  int32_t state = 9, other = 9;
  char name[4];
  uint32_t nameLength = 0;
  // State and the other output come back as 0. The name is the uid: its full length is reported,
  // but it is cut to 3 characters plus a terminator in the 4-byte buffer.
  EXPECT_EQ(0, OSA_cfg_Class(nullptr, &state, &other, sizeof name, name, &nameLength));
  EXPECT_EQ(0, state);
  EXPECT_EQ(0, other);
  EXPECT_EQ(Uid().size(), nameLength);
  EXPECT_EQ(Uid().substr(0, 3), name) << "cut to the capacity, terminated";

  // A missing file is made on opening.
  OSA_CFG_HANDLE* h = nullptr;
  ASSERT_EQ(0, OSA_cfg_Open(nullptr, 3, 0, &h));
  ASSERT_NE(nullptr, h);
  uint32_t count = 0;
  EXPECT_EQ(0, OSA_cfg_Write(h, 0, 5, "hello", &count));
  char buf[8] = {};
  // Reading 4 bytes from offset 1 of "hello" gives "ello".
  EXPECT_EQ(0, OSA_cfg_Read(h, 1, 4, buf, &count));
  EXPECT_EQ(std::string("ello"), std::string(buf, count));
  int32_t exists = 0;
  uint32_t size = 0, pathLength = 0;
  char path[OSA_PATH_MAX];
  EXPECT_EQ(0, OSA_cfg_Status(nullptr, 3, &exists, &size, nullptr, sizeof path, path,
                              &pathLength));
  EXPECT_EQ(1, exists);
  EXPECT_EQ(5u, size);
  // The class 3 file is machine.cfg in the system directory. The reported path length counts the
  // terminator.
  EXPECT_EQ(sys + "/machine.cfg", path);
  EXPECT_EQ(std::strlen(path) + 1, pathLength);

  // Handle checks: null, not pointing to itself, marker overwritten.
  EXPECT_EQ(2, OSA_cfg_Close(nullptr));
  OSA_CFG_HANDLE copy = *h;
  // A copy fails with 3 because the handle must point to itself. A null handle gives 2, a cleared
  // marker 4, and restoring the marker lets the close succeed.
  EXPECT_EQ(3, OSA_cfg_Read(&copy, 0, 1, buf, &count));
  h->marker = 0;
  EXPECT_EQ(4, OSA_cfg_Close(h));
  h->marker = OSA_CFG_MARKER;
  EXPECT_EQ(0, OSA_cfg_Close(h));

  // Class 14 has no path: status returns 2, and open returns -1 and nulls the handle.
  EXPECT_EQ(2, OSA_cfg_Status(nullptr, 14, &exists, &size, nullptr, 0, nullptr, nullptr));
  h = reinterpret_cast<OSA_CFG_HANDLE*>(1);
  EXPECT_EQ(-1, OSA_cfg_Open(nullptr, 14, 0, &h));
  EXPECT_EQ(nullptr, h);

  // The state follows the class 12 and class 2 files; the user directory is
  // made by the configured command.
  EXPECT_EQ(0, OSA_cfg_Create());
  struct stat st;
  ASSERT_EQ(0, stat((users + "/" + Uid()).c_str(), &st));
  // After the class 12 file is opened, the state reads 1. After the class 2 file, it reads -1.
  ASSERT_EQ(0, OSA_cfg_Open(nullptr, 12, 0, nullptr));
  EXPECT_EQ(0, OSA_cfg_Class(nullptr, &state, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(1, state);
  ASSERT_EQ(0, OSA_cfg_Open(nullptr, 2, 0, nullptr));
  EXPECT_EQ(0, OSA_cfg_Class(nullptr, &state, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(-1, state);
  EXPECT_EQ(0, OSA_cfg_Delete(2));
  // A second delete of the same class fails with -1.
  EXPECT_EQ(-1, OSA_cfg_Delete(2));

  std::string traced = ReadAll(trace);
  // Each call writes its name to the trace. The entries are searched for as substrings anywhere in
  // the log.
  for (const char* line : {"OSA_cfg_Init\n", "OSA_cfg_Open\n", "OSA_cfg_Cloe\n",
                           "OSA_cfg_Status\n", "OSA_cfg_Class\n", "_OSA_GetUserName:",
                           "OSA_cfg_Open:handle->Name="})
    EXPECT_NE(std::string::npos, traced.find(line)) << line;
}

TEST_F(OsaCfgTest, MkUserdirReportsAMissingKeyOrFile) {
  // Without a configuration file the call returns ENOENT. A file without the key gives 2. With
  // "exit 3" configured, the command's exit status 3 is returned.
  EXPECT_EQ(ENOENT, OSA_MkUserdir(nullptr));
  WriteConfig("Other:s:1:x\n");
  EXPECT_EQ(2, OSA_MkUserdir(nullptr));
  WriteConfig("MkUserDir:s:0:exit 3\n");
  EXPECT_EQ(3, OSA_MkUserdir(nullptr));
}
