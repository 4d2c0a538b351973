// The cluster's identity strings and the membership decisions that need no
// cluster services.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "cluster/clusteridentity.h"
#include "cluster/membership.h"
#include "zub/zublog.h"
#include "zubeng/registration.h"
#include "zubtest/zubtest.h"

namespace {

TEST(ClusterIdentity, TextForms) {
  EXPECT_EQ(ZubEng::CommaDN("cn=clusA.ou=kestin.o=tarvex"), "cn=clusA,ou=kestin,o=tarvex");
  EXPECT_EQ(ZubEng::CommaDN("cn=a"), "cn=a");
  EXPECT_EQ(ZubEng::CommaDN(""), "");
  // First octet in the lowest byte.
  EXPECT_EQ(ZubEng::AddressText(0x0302010Au), "10.1.2.3");
  EXPECT_EQ(ZubEng::AddressText(0xFFFFFFFFu), "255.255.255.255");
}

TEST(ClusterIdentity, EmptyValuesFromTheSdkAreLogged) {
  zubtest::LogCapture log;
  EXPECT_EQ(ZubEng::StoreClusterDN("cn=x.o=y"), 0u);
  EXPECT_STREQ(g_strClusterDN.Get().GetString(), "cn=x,o=y");
  EXPECT_EQ(ZubEng::StoreClusterName("clusA"), 0u);
  EXPECT_FALSE(log.Contains("Common("));

  // An empty DN is left truly empty, so that the next join asks again.
  EXPECT_EQ(ZubEng::StoreClusterDN(""), 0u);
  EXPECT_TRUE(g_strClusterDN.IsEmpty());
  EXPECT_EQ(ZubEng::StoreClusterName(""), 1007u);
  EXPECT_TRUE(g_strClusterName.IsEmpty());
  EXPECT_EQ(ZubEng::StoreClusterIPAddress(0), 0u);
  EXPECT_STREQ(g_strClusterIPAddress.Get().GetString(), "0.0.0.0");

  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Common(1040.r862): The cluster services gave an empty cluster DN");
  EXPECT_EQ(lines[1].text, "Common(1069.r862): The cluster services gave an empty cluster name");
  EXPECT_EQ(lines[2].text, "Common(1102.r862): The cluster services gave no cluster address");
  for (const auto& l : lines) EXPECT_EQ(l.priority, LOG_ERR);
  ZubEng::ClearClusterIdentity();
}

TEST(ClusterIdentity, MasterFromMask) {
  struct Case {
    uint32_t node, mask;
    bool valid, master;
  };
  const Case cases[] = {
      {3, 8, true, true},          {3, 4, true, false},   {3, 0, true, false},
      {0, 1, true, true},          {31, 0x80000000u, true, true},
      {3, 8 | 1, true, false},  // a mask naming two nodes names no master
      {32, 1, false, false},       {35, 8, false, false},  // never taken modulo 32
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.node << "/" << c.mask);
    bool master = true;
    EXPECT_EQ(ZubEng::MasterFromMask(c.node, c.mask, &master), c.valid);
    EXPECT_EQ(master, c.valid ? c.master : true);  // untouched when refused
  }
}

// Readers on other threads take copies while the membership callback sets and
// empties the strings: every copy is either empty or the whole value.
TEST(ClusterIdentity, ReadersSeeWholeValuesWhileTheStringChanges) {
  const std::string value = "cn=clusA,ou=kestin,o=tarvex";
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      CDsmlString copy = g_strClusterDN;
      if (!copy.IsEmpty() && value != copy.GetString()) ++bad;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    g_strClusterDN.Set(CDsmlString(value.c_str()));
    g_strClusterDN.Clear();
  }
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
