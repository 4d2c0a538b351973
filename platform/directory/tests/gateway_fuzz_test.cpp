// A fuzz loop over the gateway's response reader: mutated server messages
// (bytes flipped, cut, doubled, lengths rewritten) go through the framing and
// the decoder, and whole streams of them through a connection. Under the
// sanitizers any read past a buffer or overflow ends the test; the loop
// itself checks that what is accepted stays inside what was sent. Bounded in
// count and time, with a fixed seed so that a failure repeats.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "gwber.h"
#include "gwerror.h"
#include "gwldap.h"

#include "berbuild.h"

namespace {

using berbuild::Int;
using berbuild::Message;
using berbuild::Str;
using berbuild::Tlv;

std::vector<std::string> Seeds() {
  std::string attrs;
  for (int i = 0; i < 6; ++i)
    attrs += Tlv(0x30, Str("attr" + std::to_string(i)) + Tlv(0x31, Str("value") + Str(std::string(200, 'x'))));
  std::string result = Tlv(0x0A, "\x20") + Str("o=t") + Str("text");
  return {
      Message(1, Tlv(0x64, Str("cn=a,o=t") + Tlv(0x30, attrs))),
      Message(1, Tlv(0x65, result + Tlv(0xA3, Str("ldap://h/")))),
      Message(1, Tlv(0x61, result + Tlv(0x87, "cred"))),
      Message(1, Tlv(0x78, result + Tlv(0x8A, "1.2.3") + Tlv(0x8B, "\x02\x01\x06"))),
      Message(1, Tlv(0x73, Str("ldap://h/o=t"))) + Message(1, Tlv(0x65, result) + Tlv(0xA0, Tlv(0x30, Str("1.2")))),
  };
}

std::string Mutate(std::string s, std::mt19937& rng) {
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits && !s.empty(); ++e) {
    size_t at = rng() % s.size();
    switch (rng() % 6) {
      case 0: s[at] = static_cast<char>(rng()); break;                          // any byte
      case 1: s[at] = static_cast<char>(s[at] ^ (1u << (rng() % 8))); break;    // one bit
      case 2: s.resize(at); break;                                              // cut
      case 3: s.insert(at, s.substr(at, rng() % 16)); break;                    // doubled piece
      case 4: s[at] = static_cast<char>(0x80 | (rng() % 6)); break;             // a length form
      case 5: s.insert(at, 1, static_cast<char>(0xFF)); break;
    }
  }
  return s;
}

TEST(GatewayFuzz, DecoderTakesAnyBytes) {
  std::mt19937 rng(20261213);
  std::vector<std::string> seeds = Seeds();
  auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int accepted = 0, runs = 0;
  for (; runs < 300000 && std::chrono::steady_clock::now() < stop; ++runs) {
    std::string m = Mutate(seeds[runs % seeds.size()], rng);
    // Exactly the message's bytes, on the heap, so that ASan sees any read
    // beyond them.
    std::unique_ptr<unsigned char[]> buf(new unsigned char[m.size() ? m.size() : 1]);
    memcpy(buf.get(), m.data(), m.size());
    long total = LdapMessageLength(buf.get(), m.size(), CLdapConnection::kMaxMessage);
    if (total <= 0 || static_cast<size_t>(total) > m.size()) continue;
    XLdapResponse r;
    std::string why;
    if (!LdapDecodeResponse(buf.get(), static_cast<size_t>(total), &r, &why)) continue;
    ++accepted;
    size_t held = r.entry.dn.size() + r.result.matched.size() + r.result.message.size();
    for (const XLdapAttribute& a : r.entry.attributes) {
      held += a.name.size();
      for (const std::string& v : a.values) held += v.size();
    }
    ASSERT_LE(held, static_cast<size_t>(total)) << "no more taken than was sent";
  }
  EXPECT_GT(accepted, 0) << "some mutations stay valid";
  printf("%d mutations, %d accepted\n", runs, accepted);
}

TEST(GatewayFuzz, ConnectionSurvivesAnyStream) {
  std::mt19937 rng(1213);
  std::vector<std::string> seeds = Seeds();
  auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int run = 0; run < 1500 && std::chrono::steady_clock::now() < stop; ++run) {
    std::string stream;
    for (int k = 0; k < 3; ++k) stream += seeds[rng() % seeds.size()];
    stream = Mutate(stream, rng);
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    std::thread server([&] {
      char buf[4096];
      (void)!read(fds[1], buf, sizeof buf);
      (void)!send(fds[1], stream.data(), stream.size(), MSG_NOSIGNAL);
      shutdown(fds[1], SHUT_WR);
    });
    {
      CLdapConnection c;
      c.Adopt(fds[0], 2);
      std::vector<XLdapEntry> entries;
      try {
        c.Search("o=t", 0, XLdapFilter{XLdapFilter::PRESENT, "objectClass", "", {}}, {}, &entries);
      } catch (const XGatewayError& e) {
        EXPECT_TRUE(e.kind == "other" || e.kind == "couldNotConnect") << e.kind;
        EXPECT_NE(e.message, "Timed out") << "a closed stream never waits for the time-out";
      }
    }
    server.join();
    close(fds[1]);
  }
}

}  // namespace
