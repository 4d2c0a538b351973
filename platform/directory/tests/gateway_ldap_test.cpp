// The gateway's own LDAP speech: the requests it encodes, byte for byte, and
// how its reader takes what a server sends back, above all what no honest
// server sends (cut, lying, oversized or misplaced elements), from a fake
// server at the other end of a socket pair.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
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

// Builds a result-shaped operation under the given tag: the code, then the matched name and the
// text, each as a string element. For example, code 32 with "o=t" and "no such object" gives the
// three fields that the second case of ReadsWellFormedResponses reads back.
std::string Result(unsigned tag, int code, const std::string& matched = "", const std::string& text = "") {
  return Tlv(tag, Int(0x0A, code) + Str(matched) + Str(text));
}
// Builds an entry with exactly one attribute holding exactly one value: the name, then a sequence
// holding one attribute sequence whose value set (tag 0x31) has a single string. That is why the
// tests compare attributes[0].values with a one-element vector.
std::string Entry(const std::string& dn, const std::string& attr, const std::string& value) {
  return Tlv(0x64, Str(dn) + Tlv(0x30, Tlv(0x30, Str(attr) + Tlv(0x31, Str(value)))));
}

// Each encoder's output is compared whole with a message assembled by hand from berbuild pieces,
// so any change in a tag, a length or the order of fields fails. The same out is reused for each
// request, and each expectation holds only the latest message, so an encoder must replace what out
// held rather than append to it.
TEST(GatewayLdap, EncodesRequestsAsTheProtocolSays) {
  std::string out;
  ASSERT_TRUE(LdapEncodeBind(1, "cn=a", "pw", &out));
  EXPECT_EQ(out, Message(1, Tlv(0x60, Int(0x02, 3) + Str("cn=a") + Tlv(0x80, "pw"))));

  // "x)*" holds characters that are special in textual filters; the expected bytes show them
  // copied into the encoded assertion unchanged.
  XLdapFilter eq{XLdapFilter::EQUALITY, "cn", "x)*", {}};
  XLdapFilter present{XLdapFilter::PRESENT, "objectClass", "", {}};
  XLdapFilter no{XLdapFilter::NOT, "", "", {present}};
  // Nesting as built here: an AND of the equality and an OR whose only member is NOT(present). The
  // expected bytes map AND to 0xA0, OR to 0xA1, NOT to 0xA2, equality to 0xA3 and presence to
  // 0x87.
  XLdapFilter both{XLdapFilter::AND, "", "", {eq, XLdapFilter{XLdapFilter::OR, "", "", {no}}}};
  ASSERT_TRUE(LdapEncodeSearch(2, "o=t", 1, both, {"cn", "1.1"}, &out));
  std::string filter = Tlv(0xA0, Tlv(0xA3, Str("cn") + Str("x)*")) +
                                     Tlv(0xA1, Tlv(0xA2, Tlv(0x87, "objectClass"))));
  // Only the base, the scope argument (1 here), the filter and the attribute list come from the
  // arguments. The other fields between base and filter are fixed in the expected bytes: two
  // enumerated zeros, two integer zeros and a one-byte boolean of zero.
  EXPECT_EQ(out, Message(2, Tlv(0x63, Str("o=t") + Int(0x0A, 1) + Int(0x0A, 0) + Int(0x02, 0) + Int(0x02, 0) +
                                          Tlv(0x01, std::string(1, '\0')) + filter +
                                          Tlv(0x30, Str("cn") + Str("1.1")))));

  // The second value holds a NUL byte, so the encoder must take its length from the string and not
  // stop at the first zero. A modification with no values still gets an empty value set, Tlv(0x31,
  // "").
  std::vector<XLdapModification> mods = {{2, "a", {"x", std::string("\0y", 2)}}, {1, "b", {}}};
  ASSERT_TRUE(LdapEncodeModify(3, "cn=e", mods, &out));
  EXPECT_EQ(out, Message(3, Tlv(0x66, Str("cn=e") +
                                          Tlv(0x30, Tlv(0x30, Int(0x0A, 2) + Tlv(0x30, Str("a") +
                                                                          Tlv(0x31, Str("x") + Str(std::string("\0y", 2))))) +
                                                        Tlv(0x30, Int(0x0A, 1) + Tlv(0x30, Str("b") + Tlv(0x31, "")))))));
}

// One search against a fake server that answers with `reply` (then hangs
// up when `hangUp`); the entries, or the gateway error thrown.
struct XOutcome {
  // Set only when Search returns; left default when it throws.
  XLdapResult result;
  std::vector<XLdapEntry> entries;
  std::string error;  // "kind: message"
};

// `seconds`: the connection's deadline; long, but where the test waits for it
// to run out (a server that sends nothing and stays).
XOutcome SearchAgainst(const std::string& reply, bool hangUp = true, double seconds = 30) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  // The fake server reads once, up to 4096 bytes, as the request, without parsing it. It then
  // sends the whole reply in a loop, because send may write only part; a failed send ends the loop
  // instead of retrying.
  std::thread server([&] {
    char buf[4096];
    (void)!read(fds[1], buf, sizeof buf);  // the request
    for (size_t done = 0; done < reply.size();) {
      ssize_t n = send(fds[1], reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // Shutting down only the write side lets the client see end of stream while fds[1] stays open.
    // Without hangUp nothing closes until after the join, so the client must end on its own,
    // through its deadline or a decoding error.
    if (hangUp) shutdown(fds[1], SHUT_WR);
  });
  XOutcome o;
  {
    CLdapConnection c;
    c.Adopt(fds[0], seconds);
    try {
      // Any XGatewayError is flattened to "kind: message", so the cases can match on a prefix.
      o.result = c.Search("o=t", 0, XLdapFilter{XLdapFilter::PRESENT, "objectClass", "", {}}, {}, &o.entries);
    } catch (const XGatewayError& e) {
      o.error = e.kind + ": " + e.message;
    }
  }  // closes its end
  // The join comes after the connection is destroyed. If the client stopped reading while the
  // server was still sending, closing fds[0] makes send fail and the loop break, so the join
  // cannot hang.
  server.join();
  close(fds[1]);
  return o;
}

TEST(GatewayLdap, ReadsWellFormedResponses) {
  // Entries and the end, with a reference, a message of another id and
  // controls on the way that the reader passes over.
  XOutcome o = SearchAgainst(Message(1, Entry("cn=a,o=t", "cn", "a")) + Message(1, Tlv(0x73, Str("ldap://x/"))) +
                             Message(7, Entry("cn=other", "cn", "z")) +
                             Message(1, Entry("cn=b,o=t", "cn", "b") ) +
                             Message(1, Result(0x65, 0)) + Tlv(0xA0, ""));
  // The last piece is a stray element after the final message: never read.
  ASSERT_EQ(o.error, "");
  // Two entries, not three: the entry under id 7 and the reference are not collected.
  ASSERT_EQ(o.entries.size(), 2u);
  EXPECT_EQ(o.entries[1].dn, "cn=b,o=t");
  ASSERT_EQ(o.entries[0].attributes.size(), 1u);
  EXPECT_EQ(o.entries[0].attributes[0].values, std::vector<std::string>{"a"});

  // A nonzero code arrives as a result, not as an error: o.error stays empty and the code, matched
  // name and text are copied out. The 0xA0 element after the operation is accepted here, while a
  // stray "\x01" in the same place is a decoding error among the refusal cases.
  o = SearchAgainst(Message(1, Result(0x65, 32, "o=t", "no such object") + Tlv(0xA0, Tlv(0x30, Str("1.2")))));
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.result.code, 32);
  EXPECT_EQ(o.result.matched, "o=t");
  EXPECT_EQ(o.result.message, "no such object");
}

TEST(GatewayLdap, RefusesWhatNoHonestServerSends) {
  // A complete successful end message, used whole and, cut by two bytes, as a truncated case.
  const std::string done = Message(1, Result(0x65, 0));
  struct Case {
    const char* what;
    std::string reply;
    bool hangUp;
    const char* error;  // prefix
  } cases[] = {
      {"nothing, then gone", "", true, "couldNotConnect"},
      {"nothing, still there", "", false, "other: Timed out"},
      {"message cut short", done.substr(0, done.size() - 2), true, "couldNotConnect"},
      {"header cut short", std::string("\x30\x84\x00", 3), true, "couldNotConnect"},
      {"oversized", std::string("\x30\x84\x7f\xff\xff\xff", 6), false, "other: Decoding error"},
      {"indefinite length", std::string("\x30\x80\x02\x01\x01\x65\x00\x00\x00", 9), false, "other: Decoding error"},
      {"five length octets", std::string("\x30\x85\x00\x00\x00\x00\x05", 7), false, "other: Decoding error"},
      {"not a message", Tlv(0x31, Int(0x02, 1) + Result(0x65, 0)), false, "other: Decoding error"},
      {"message id too long", Tlv(0x30, Tlv(0x02, "\x01\x01\x01\x01\x01") + Result(0x65, 0)), false,
       "other: Decoding error"},
      {"negative message id", Message(0xFF, Result(0x65, 0)), false, "other: Decoding error"},
      {"element longer than its message", Tlv(0x30, Int(0x02, 1) + "\x65\x7f" + Int(0x0A, 0)), false,
       "other: Decoding error"},
      {"attribute longer than its entry",
       Message(1, Tlv(0x64, Str("cn=a") + Tlv(0x30, std::string("\x30\x20", 2) + Str("cn")))) + done, false,
       "other: Decoding error"},
      {"value that is no string", Message(1, Tlv(0x64, Str("cn=a") + Tlv(0x30, Tlv(0x30, Str("cn") + Tlv(0x31, Int(0x02, 5)))))),
       false, "other: Decoding error"},
      {"multi-byte tag", Tlv(0x30, Int(0x02, 1) + "\x7f\x81\x00"), false, "other: Decoding error"},
      {"result without its code", Message(1, Tlv(0x65, Str("") + Str(""))), false, "other: Decoding error"},
      {"garbage after the operation", Message(1, Result(0x65, 0) + "\x01"), false, "other: Decoding error"},
      {"answer of another operation", Message(1, Result(0x67, 0)), false, "other: Decoding error"},
      {"notice of disconnection", Message(0, Result(0x78, 52, "", "shutting down")), false, "couldNotConnect"},
  };
  for (const Case& c : cases) {
    // Only the case that sends nothing and stays connected waits out the deadline, so it gets 0.3
    // seconds. Every other case has 30 and must end well before that, at end of stream or on a
    // decoding error.
    XOutcome o = SearchAgainst(c.reply, c.hangUp, c.reply.empty() && !c.hangUp ? 0.3 : 30);
    // The comparison uses strlen(error) characters. So "couldNotConnect" accepts any message of
    // that kind, while "other: Decoding error" also fixes the message.
    EXPECT_EQ(o.error.compare(0, strlen(c.error), c.error), 0) << c.what << ": " << o.error;
    // Even where valid entries or a valid end follow the broken element, a failed search must
    // leave no partial entries in the output vector.
    EXPECT_TRUE(o.entries.empty()) << c.what;
  }
}

// Each URI must be refused with kind couldNotConnect and a message containing the listed text. The
// cases cover the scheme, ports 0 and 99999 (outside the 16-bit range), an unclosed bracket and a
// host name that would need a lookup.
TEST(GatewayLdap, ConnectsOnlyToAddressesItCanReadWithoutANameService) {
  struct Case {
    const char* uri;
    const char* error;
  } cases[] = {
      {"ldaps://127.0.0.1:636/", "ldaps is not supported"},
      {"http://127.0.0.1/", "bad uri"},
      {"ldap://127.0.0.1:0/", "bad port"},
      {"ldap://127.0.0.1:99999", "bad port"},
      {"ldap://[::1/", "bad uri"},
      {"ldap://directory.example/", "the directory's address must be numeric"},
  };
  for (const Case& c : cases) {
    CLdapConnection l;
    try {
      l.Connect(c.uri, 1);
      // Reached only if Connect returned for an address the list expects to be refused.
      ADD_FAILURE() << c.uri << " connected";
    } catch (const XGatewayError& e) {
      EXPECT_EQ(e.kind, "couldNotConnect") << c.uri;
      EXPECT_NE(e.message.find(c.error), std::string::npos) << c.uri << ": " << e.message;
    }
  }
}

}  // namespace
