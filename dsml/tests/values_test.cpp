// The directory value classes: sharing, equality, merging and removal.
#include <gtest/gtest.h>

#include <string.h>

#include <thread>
#include <vector>

#include "dsml/dsmlentry.h"

namespace {

// Copies each value through GetString and GetLength rather than as a C string, so embedded NULs
// and exact lengths survive and whole value lists can be compared in order.
std::vector<std::string> Values(const CDsmlAttribute& a) {
  std::vector<std::string> out;
  for (const CDsmlString& v : a.GetStringValueArray()) out.emplace_back(v.GetString(), v.GetLength());
  return out;
}

TEST(DsmlString, EqualityRules) {
  // A default string has no buffer, while "" gives a buffer of length 0. The checks below show the
  // two kinds differ: a default string equals nothing, not even itself, while two zero-length
  // buffers are equal.
  CDsmlString empty, emptyToo, zero1(""), zero2(""), a1("abc"), a2("abc"), b("abd"), prefix("ab");
  EXPECT_FALSE(empty == empty) << "the empty string equals nothing, itself included";
  EXPECT_FALSE(empty == emptyToo);
  EXPECT_FALSE(empty == zero1);
  EXPECT_TRUE(zero1 == zero2) << "two buffers of length 0 are equal";
  EXPECT_TRUE(a1 == a2);
  EXPECT_TRUE(a1.Compare(a2));
  EXPECT_FALSE(a1 == b);
  // "ab" matches the first two characters of "abc" but its length differs, so it is unequal.
  EXPECT_FALSE(a1 == prefix);
  EXPECT_FALSE(CDsmlString("ABC") == a1) << "case-sensitive";
  CDsmlString shared(a1);
  EXPECT_TRUE(shared == a1);
  // A default string still reads as "" with length 0, so it can be printed without a null check.
  // IsEmpty is true for it but not for zero1.
  EXPECT_STREQ(empty.GetString(), "");
  EXPECT_EQ(empty.GetLength(), 0u);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(zero1.IsEmpty());
}

TEST(DsmlString, LengthConstructor) {
  const char text[] = "hello world";
  // A length of static_cast<unsigned long>(-1) makes the constructor measure the text, giving 11
  // here. withNul keeps exactly 3 bytes, including the inner NUL.
  CDsmlString part(text, 5), whole(text, static_cast<unsigned long>(-1)), withNul("a\0b", 3);
  EXPECT_STREQ(part.GetString(), "hello");
  EXPECT_EQ(part.GetLength(), 5u);
  EXPECT_EQ(whole.GetLength(), strlen(text));
  EXPECT_EQ(withNul.GetLength(), 3u);
  // Compares 4 bytes: the three given plus the terminating NUL that the constructor appends.
  EXPECT_EQ(memcmp(withNul.GetString(), "a\0b", 4), 0) << "characters kept with a NUL after them";
}

TEST(DsmlString, CopiesShareAndOutliveTheOriginal) {
  CDsmlString* original = new CDsmlString("shared text");
  CDsmlString copy(*original);
  // EXPECT_EQ on two char pointers checks the addresses, which proves the copy shares the buffer.
  EXPECT_EQ(copy.GetString(), original->GetString()) << "one buffer, no copied characters";
  CDsmlString assigned;
  assigned = copy;
  assigned = assigned;  // self-assignment keeps the buffer
  // Only one reference is dropped here; copy and assigned still hold the buffer, so both stay
  // readable.
  delete original;
  EXPECT_STREQ(copy.GetString(), "shared text");
  EXPECT_STREQ(assigned.GetString(), "shared text");
}

TEST(DsmlString, CopiesOnManyThreads) {
  // The count is atomic: copies made and dropped on several threads at once
  // neither free the buffer early nor leak it (the sanitizers watch both).
  CDsmlString text("concurrently shared");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&text] {
      for (int i = 0; i < 20000; ++i) {
        CDsmlString copy(text);
        // The attribute takes further references as its name and value, so each iteration raises
        // and lowers the shared count several times.
        CDsmlAttribute attribute(copy, copy);
        // "concurrently shared" has 19 characters. A failing ASSERT only returns from the lambda.
        ASSERT_EQ(attribute.GetStringValue().GetLength(), 19u);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_STREQ(text.GetString(), "concurrently shared");
}

TEST(DsmlAttribute, NumbersAsText) {
  // Numbers become the text of their signed 32-bit value, so 4294967295 reads "-1" and 2147483648
  // reads "-2147483648".
  CDsmlAttribute big("n", 4294967295u), small("n", 42u);
  EXPECT_STREQ(big.GetStringValue().GetString(), "-1");
  EXPECT_STREQ(small.GetStringValue().GetString(), "42");
  EXPECT_TRUE(small.AddValue(2147483648u));
  EXPECT_EQ(Values(small), (std::vector<std::string>{"42", "-2147483648"}));
  // The number is found by its text "42".
  EXPECT_TRUE(small.RemoveValue(42u));
  EXPECT_EQ(Values(small), (std::vector<std::string>{"-2147483648"}));
}

TEST(DsmlAttribute, ValuesAndRemoval) {
  CDsmlAttribute a("cn");
  EXPECT_TRUE(a.GetStringValue().IsEmpty());
  EXPECT_STREQ(a.GetStringValue().GetString(), "");
  // Duplicates are accepted, so AddValue returns true for the second "x" too.
  for (const char* v : {"x", "y", "x", "z"}) EXPECT_TRUE(a.AddValue(CDsmlString(v)));
  EXPECT_TRUE(a.RemoveValue(CDsmlString("x"))) << "only the first of two equal values goes";
  EXPECT_EQ(Values(a), (std::vector<std::string>{"y", "x", "z"}));
  EXPECT_FALSE(a.RemoveValue(CDsmlString("missing")));
  EXPECT_FALSE(a.RemoveValue(CDsmlString())) << "the empty string equals no value";
  EXPECT_EQ(a.Size(), 3u);

  CDsmlAttribute copy(a);
  copy.AddValue(CDsmlString("only in the copy"));
  EXPECT_EQ(a.Size(), 3u) << "a copy has its own value list";
  EXPECT_TRUE(copy.GetName() == a.GetName());
}

TEST(DsmlAttributeSet, AddMergesByName) {
  CDsmlAttributeSet set;
  EXPECT_TRUE(set.IsEmpty());
  CDsmlAttribute first("cn", CDsmlString("a")), second("cn", CDsmlString("b")), other("sn", CDsmlString("s"));
  second.AddValue(CDsmlString("a"));
  EXPECT_TRUE(set.Add(first));
  EXPECT_TRUE(set.Add(other));
  // second merges into the existing "cn" by appending its values after first's, keeping duplicates
  // (a, b, a). The set size stays 2.
  EXPECT_TRUE(set.Add(second));
  EXPECT_EQ(set.Size(), 2u);
  EXPECT_EQ(Values(set.GetAttribute(CDsmlString("cn"))), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(Values(set.GetAttribute(CDsmlString("sn"))), (std::vector<std::string>{"s"}));
  EXPECT_EQ(Values(first), (std::vector<std::string>{"a"})) << "the added attribute itself is unchanged";

  // Names compare like strings: case matters, and nameless attributes never
  // merge.
  EXPECT_TRUE(set.Add(CDsmlAttribute(CDsmlString("CN"), CDsmlString("c"))));
  // Nameless attributes equal nothing, so each is a new member: cn, sn, CN and the two nameless
  // ones make 5.
  EXPECT_TRUE(set.Add(CDsmlAttribute(CDsmlString(), CDsmlString("v1"))));
  EXPECT_TRUE(set.Add(CDsmlAttribute(CDsmlString(), CDsmlString("v2"))));
  EXPECT_EQ(set.Size(), 5u);

  // A name that is not found yields an attribute with a default name and no values rather than a
  // failure.
  CDsmlAttribute missing = set.GetAttribute(CDsmlString("nothere"));
  EXPECT_TRUE(missing.GetName().IsEmpty());
  EXPECT_EQ(missing.Size(), 0u);
  set.Clear();
  EXPECT_TRUE(set.IsEmpty());
}

TEST(DsmlEntry, HoldsDnAndAttributes) {
  CDsmlAttributeSet set;
  set.Add(CDsmlAttribute(CDsmlString("cn"), CDsmlString("x")));
  // The entry copies the set here, so the later Add does not reach it.
  CDsmlEntry entry(CDsmlString("cn=x,o=y"), set);
  set.Add(CDsmlAttribute(CDsmlString("sn"), CDsmlString("later")));
  EXPECT_EQ(entry.Size(), 1u) << "the entry holds its own copy of the set";
  EXPECT_STREQ(entry.GetDN().GetString(), "cn=x,o=y");
  EXPECT_STREQ(entry.GetAttribute(CDsmlString("cn")).GetStringValue().GetString(), "x");
  CDsmlEntry copy;
  copy = entry;
  EXPECT_EQ(copy.GetAttributeSet().Size(), 1u);
}

TEST(DsmlModification, OperatorAndAttribute) {
  CDsmlModification empty;
  EXPECT_EQ(empty.GetOp(), 0);
  EXPECT_EQ(empty.GetAttribute().Size(), 0u);
  CDsmlAttribute a("vEKZUBState", CDsmlString("1"));
  CDsmlModification m(CDsmlModification::OP_REPLACE, a);
  EXPECT_EQ(m.GetOp(), 3);
  // Assigning an operator or an attribute replaces only that part. After both, the operator is
  // delete (2) and the attribute is the new one with a name and no values.
  m = CDsmlModification::OP_DELETE;
  m = CDsmlAttribute(CDsmlString("vEKZUBRevision"));
  EXPECT_EQ(m.GetOp(), 2);
  EXPECT_STREQ(m.GetAttribute().GetName().GetString(), "vEKZUBRevision");
  EXPECT_EQ(m.GetAttribute().Size(), 0u);
}

}  // namespace
