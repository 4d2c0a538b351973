// The rules of the CIM client that need no server: the two forms of an
// administration path, the connection state of a recorded failure, and a
// client that cannot be made.
#include <gtest/gtest.h>

#include "zubcim/client.h"
#include "zubcim/remotefile.h"
#include "zubtest/zubtest.h"

using ZubCim::Client;
using ZubCim::RemoteFileFactory;

TEST(AdminPath, ConvertsBothWays) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"/admin/Tarvex/Cluster/ZUB_Manage.cmd", "_ADMIN:\\Tarvex\\Cluster\\ZUB_Manage.cmd"},
      {"_ADMIN:\\Tarvex\\Cluster\\ZUB_Manage.cmd", "/admin/Tarvex/Cluster/ZUB_Manage.cmd"},
      {"/admin", "_ADMIN:"},
      {"/admin//Tarvex/", "_ADMIN:\\Tarvex"},
      {"/adminx/y", "_ADMIN:\\y"},
      {"_ADMIN:\\\\a\\\\b\\", "/admin/a/b"},
      {"_ADMIN:\\", "/admin"},
      // Neither form: refused, never read beyond the text.
      {"_ADMIN:", ""},
      {"_ADM", ""},
      {"", ""},
      {"C:\\Tarvex\\x", ""},
      {"/Admin/x", ""},
      {"relative/admin/x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoteFileFactory::convertAdminPath(c.in), c.out) << c.in;
}

TEST(ConnectionState, FromRecordedFailure) {
  struct Case {
    int id, code;
    _EZUBCONNSTATE state;
  } cases[] = {
      {1, 2, CONN_NOT_AUTHORIZED},       {1, 1, CONN_UNKNOWN},
      {1, 6, CONN_UNKNOWN},              {3, 500, CONN_INVALID_CREDENTIALS},
      {7, 401, CONN_INVALID_CREDENTIALS}, {8001, 0, CONN_INVALID_CREDENTIALS},
      {9, 0, CONN_CANNOT_CONNECT},       {10, 0, CONN_CANNOT_CONNECT},
      {11, 111, CONN_CANNOT_CONNECT},    {12, 28, CONN_CANNOT_CONNECT},
      {42, 3, CONN_CANNOT_CONNECT},      {0, 0, CONN_UNKNOWN},
      {-1, -1, CONN_UNKNOWN},            {51, 60, CONN_UNKNOWN},
      {101, 0, CONN_UNKNOWN},            {2, 2, CONN_UNKNOWN},
      // A server that will not take the call now (503) refused no password.
      {13, 2, CONN_CANNOT_CONNECT},      {13, 0, CONN_CANNOT_CONNECT},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Client::TranslateExceptionToConnState(c.id, c.code), c.state) << c.id << "," << c.code;
  // Only a 503 tells how long to wait.
  EXPECT_EQ(Client::RetryAfterOf(13, 2), 2);
  EXPECT_EQ(Client::RetryAfterOf(13, 0), 0);
  EXPECT_EQ(Client::RetryAfterOf(3, 503), -1);
  EXPECT_EQ(Client::RetryAfterOf(7, 401), -1);
}

TEST(ClientCreate, RefusedUrlGivesNullAndOneLine) {
  zubtest::LogCapture log;
  EXPECT_EQ(Client::Create("ftp://127.0.0.1", "root/cimv2", CimXml::ClientAuthCBIFCRef()), nullptr);
  EXPECT_EQ(Client::Create("https://no-such-host.invalid", "root/cimv2", CimXml::ClientAuthCBIFCRef()), nullptr);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text.rfind("Client(41.r862): Caught an exception: CimXml::MalformedURLException(what=", 0), 0u)
      << lines[0].text;
  EXPECT_EQ(lines[0].priority, LOG_ERR);
  EXPECT_NE(lines[1].text.find("CimXml::UnknownHostException(what="), std::string::npos);
  EXPECT_EQ(lines[1].text.back(), ' ');  // the description ends in a blank

  // No connection is opened while the client is made.
  ZubCim::ClientRef c(Client::Create("https://127.0.0.1:1", "root/cimv2", CimXml::ClientAuthCBIFCRef()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->exceptionId(), 0);
  EXPECT_EQ(c->url(), "https://127.0.0.1:1");
  EXPECT_EQ(c->nameSpace(), "root/cimv2");
  EXPECT_EQ(ZUBCIM_Init(), 0u);
  EXPECT_EQ(ZUBCIM_Deinit(), 0u);
}
