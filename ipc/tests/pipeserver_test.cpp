// The pipe variant of the server with the fake handlers loaded in process.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "fakes/fakecontrol.h"
#include "ipcmessages.h"
#include "msgtestutil.h"
#include "zub/zuberror.h"
#include "zub/zubipcserver.h"
#include "zub/zubipctransport.h"
#include "zubtest/zubtest.h"

namespace {

// Each test gets two anonymous pipes, one carrying request bytes into the server and one carrying
// its answers out, while the fake handler libraries are loaded once for the whole suite.
class PipeServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* name : {"libzubeng.so", "libzubvfs.so"}) {
      std::string path = zubtest::BuildDir() + "/ipc/tests/fakelib/" + name;
      // RTLD_NOW resolves every symbol at load time, so a broken fake fails here with dlerror's
      // text rather than in the middle of a test, and RTLD_GLOBAL makes the fakes' symbols visible
      // to libraries loaded afterwards.
      ASSERT_NE(dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL), nullptr) << dlerror();
    }
  }
  void SetUp() override {
    ASSERT_EQ(pipe(m_req), 0);
    ASSERT_EQ(pipe(m_rsp), 0);
  }
  void TearDown() override {
    // A test that closed an end early sets it to -1 first, and close(-1) only fails with EBADF.
    for (int fd : {m_req[0], m_req[1], m_rsp[0], m_rsp[1]}) close(fd);
  }
  // Writes the request message and data, serves it over the pipes.
  uint32_t Serve(EZUBIPCMSG id, const std::string& data, uint64_t size) {
    // The header goes straight to the execute call instead of through the pipe, so m_req carries
    // only the body; `size` is what the header announces, which need not match what was written.
    XZUBIPCREQUESTMSG msg = {10, id, size, 0, 0};
    // With empty data nothing is written, so the server finds fewer bytes than the header
    // announces.
    if (!data.empty()) {
      EXPECT_EQ(ZUBIPC_WritePipe(m_req[1], data.data(), data.size()), 0u);
    }
    auto object = msgtest::Make(id);
    // The server reads the body from m_req[0] and writes its header and answer to m_rsp[1]; the
    // message object lives only for this call.
    return ZUBIPC_ExecuteIPC(m_req[0], m_rsp[1], &msg, object.get());
  }

  zubtest::TempRoot m_root;
  int m_req[2], m_rsp[2];
};

TEST_F(PipeServer, AnswersWithHeaderAndData) {
  std::string dn = "cn=pipe";
  std::string wire;
  ASSERT_EQ(msgtest::RequestBytes(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &wire), 0u);
  ASSERT_EQ(Serve(IPC_GET_USER_PRIVILEGES, wire, wire.size()), 0u);
  XZUBIPCRESPONSEMSG header;
  ASSERT_EQ(ZUBIPC_ReadPipe(m_rsp[0], &header, sizeof header, 1), 0u);
  EXPECT_EQ(header.dwVersion, 10u);
  EXPECT_EQ(header.dwStatus, 0u);
  // The privileges answer is one 32-bit value, so the header announces 4 bytes of data behind it.
  ASSERT_EQ(uint64_t{header.qwSize}, 4u);
  uint32_t privileges = 0;
  ASSERT_EQ(ZUBIPC_ReadPipe(m_rsp[0], &privileges, 4, 1), 0u);
  EXPECT_EQ(privileges, fakeipc::PrivilegesOf("cn=pipe"));
}

TEST_F(PipeServer, HandlerErrorsAndShortRequestsAreReturned) {
  m_root.MakeDirs(fakeipc::kControlDir);
  // The control file makes the fake handler fail, and Serve is expected to hand that failure back
  // as ERR_RESOURCE_BUSY.
  std::ofstream(m_root / (std::string(fakeipc::kControlDir) + "/fail.8")) << 1030;
  char res[] = "r";
  XZUBIPCPOSTMIGRATECLEANUP pm = {24, res, 1, 0};
  std::string wire;
  ASSERT_EQ(msgtest::RequestBytes(IPC_POST_MIGRATE_CLEANUP, &pm, sizeof pm, &wire), 0u);
  EXPECT_EQ(Serve(IPC_POST_MIGRATE_CLEANUP, wire, wire.size()), uint32_t{ERR_RESOURCE_BUSY});
  // Fewer bytes than announced: the read times out (after its 10 seconds
  // only when nothing comes; here the writer's end closes).
  close(m_req[1]);
  // Setting -1 keeps TearDown from closing this descriptor number again after it may have been
  // reused.
  m_req[1] = -1;
  // Twenty bytes are announced, none are present and the writer's end is closed, so the read meets
  // end of file and the call returns ERR_FILE_IO.
  EXPECT_EQ(Serve(IPC_POST_MIGRATE_CLEANUP, "", 20), uint32_t{ERR_FILE_IO});
}

// ZUBIPC_IpcServerProc runs the serving loop on its own thread against two FIFOs under the private
// root, which must exist before it starts.
TEST_F(PipeServer, LoopServesOverNamedPipesUntilCancelled) {
  const std::string dir = m_root.MakeDirs("/var/opt/tarvex/zub/run");
  ASSERT_EQ(mkfifo((dir + "/.zubeng.req").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir + "/.zubeng.rsp").c_str(), 0600), 0);
  pthread_t loop;
  ASSERT_EQ(pthread_create(&loop, nullptr, ZUBIPC_IpcServerProc, nullptr), 0);
  // On Linux, opening a FIFO with O_RDWR does not wait for a peer, and it keeps a writer open so
  // the loop's reads do not see end of file.
  int req = open((dir + "/.zubeng.req").c_str(), O_RDWR);
  int rsp = open((dir + "/.zubeng.rsp").c_str(), O_RDWR);
  ASSERT_GE(req, 0);
  ASSERT_GE(rsp, 0);

  struct Case {
    uint32_t version, id, status;
  } cases[] = {{9, IPC_GET_USER_PRIVILEGES, ERR_INVALID_VERSION}, {10, 77, ERR_NO_MEMORY}};
  for (const Case& c : cases) {
    XZUBIPCREQUESTMSG msg = {c.version, c.id, 0, 0, 0};
    ASSERT_EQ(ZUBIPC_WritePipe(req, &msg, sizeof msg), 0u);
    XZUBIPCRESPONSEMSG header;
    ASSERT_EQ(ZUBIPC_ReadPipe(rsp, &header, sizeof header, 5), 0u);
    EXPECT_EQ(header.dwStatus, c.status);
  }
  std::string dn = "cn=loop", wire;
  ASSERT_EQ(msgtest::RequestBytes(IPC_GET_USER_PRIVILEGES, &dn[0], dn.size(), &wire), 0u);
  XZUBIPCREQUESTMSG msg = {10, IPC_GET_USER_PRIVILEGES, wire.size(), 0, 0};
  ASSERT_EQ(ZUBIPC_WritePipe(req, &msg, sizeof msg), 0u);
  ASSERT_EQ(ZUBIPC_WritePipe(req, wire.data(), wire.size()), 0u);
  XZUBIPCRESPONSEMSG header;
  ASSERT_EQ(ZUBIPC_ReadPipe(rsp, &header, sizeof header, 5), 0u);
  EXPECT_EQ(header.dwStatus, 0u);
  uint32_t privileges = 0;
  ASSERT_EQ(ZUBIPC_ReadPipe(rsp, &privileges, 4, 5), 0u);
  EXPECT_EQ(privileges, fakeipc::PrivilegesOf("cn=loop"));

  // The loop has no stop message of its own, so cancellation ends it and join waits until it has.
  pthread_cancel(loop);
  pthread_join(loop, nullptr);
  close(req);
  close(rsp);
}

}  // namespace
