#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "zub/zubxml.h"

namespace {

// A result record as the administration file system hands it over: zeroed,
// released afterwards.
struct Result : AfsResult {
  Result() : AfsResult() {}
  ~Result() {
    std::free(text);
    std::free(workBuffer);
  }
  std::string str() const { return text ? std::string(text, used) : std::string(); }
};

TEST(ResultBuffer, GrowsInSteps) {
  struct Case {
    size_t first;     // bytes appended to an empty result
    int32_t capacity; // capacity afterwards
  } cases[] = {
      {100, 4096}, {4095, 4096}, {4096, 8192}, {5000, 8192}, {8191, 8192}, {12289, 16384},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    Result r;
    std::string data(c.first, 'x');
    ASSERT_EQ(AFS_AddResultData(&r, data.data(), data.size()), 0);
    EXPECT_EQ(r.capacity, c.capacity);
    EXPECT_EQ(r.used, c.first);
    EXPECT_EQ(r.text[r.used], '\0');
  }

  // Appends keep what was there; the capacity only grows when needed.
  Result r;
  std::string expect;
  for (int i = 0; i < 300; ++i) {
    std::string piece = "<item>" + std::to_string(i) + "</item>";
    ASSERT_EQ(AFS_AddResultString(&r, piece.c_str()), 0);
    expect += piece;
  }
  EXPECT_EQ(r.str(), expect);
  EXPECT_EQ(std::strlen(r.text), expect.size());
  EXPECT_EQ(r.capacity, 8192);
  EXPECT_EQ(AFS_CheckResultSize(&r, 10), 0);
  EXPECT_EQ(r.capacity, 8192);
  EXPECT_EQ(AFS_CheckResultSize(&r, -1), 22);
  EXPECT_EQ(AFS_CheckResultSize(nullptr, 1), 22);
}

TEST(ResultBuffer, FlagsAndReset) {
  Result r;
  EXPECT_EQ(r.flags, 0u);
  ASSERT_EQ(AFS_AddResultString(&r, "abc"), 0);
  EXPECT_EQ(r.flags, AFS_RESULT_HAS_DATA);
  AFS_MakeResultsImportant(&r);
  EXPECT_EQ(r.flags, AFS_RESULT_HAS_DATA | AFS_RESULT_IMPORTANT);
  AFS_MakeResultsNormal(&r);
  EXPECT_EQ(r.flags, AFS_RESULT_HAS_DATA);
  AFS_MakeResultsImportant(&r);
  r.flags |= 1;  // bits the file system owns stay
  char* memory = r.text;
  AFS_ResetResult(&r);
  EXPECT_EQ(r.used, 0u);
  EXPECT_EQ(r.flags, 1u);
  EXPECT_EQ(r.text, memory);
  EXPECT_EQ(r.capacity, 4096);
  ASSERT_EQ(AFS_AddResultString(&r, "z"), 0);
  EXPECT_EQ(r.str(), "z");
}

TEST(ResultBuffer, WritersProduceTagsUnescaped) {
  Result r;
  ASSERT_EQ(XML_AddResultTag(&r, "zubReply", 0, 1), 0);
  ASSERT_EQ(XML_AddResultTagForAttribute(&r, "result"), 0);
  ASSERT_EQ(XML_AddAttribute(&r, "value", "0", 1, 0, 1), 0);
  ASSERT_EQ(XML_AddResultElement(&r, "description", "a&b<c>", 1), 0);
  ASSERT_EQ(XML_AddResultElement(&r, "empty", "", 0), 0);
  ASSERT_EQ(XML_AddResultElement(&r, "none", nullptr, 1), 0);
  ASSERT_EQ(XML_AddResultTagForAttribute(&r, "peer"), 0);
  ASSERT_EQ(XML_AddAttribute(&r, "name", "x\"y", 0, 0, 0), 0);
  ASSERT_EQ(XML_AddAttribute(&r, "state", "", 1, 1, 1), 0);
  ASSERT_EQ(XML_AddResultTag(&r, "result", 1, 0), 0);
  ASSERT_EQ(XML_AddResultTag(&r, "zubReply", 1, 1), 0);
  EXPECT_EQ(r.str(),
            "<zubReply>\n"
            "<result value=\"0\">\n"
            "<description>a&b<c></description>\n"
            "<empty/><none/>\n"
            "<peer name=\"x\"y\" state=\"\"/>\n"
            "</result></zubReply>\n");
  EXPECT_EQ(r.flags & AFS_RESULT_HAS_DATA, AFS_RESULT_HAS_DATA);
}

TEST(WorkingBuffer, GathersChunksAndFindsTheRequest) {
  Result r;
  const std::string first = "<zubRequest><zubManage>";
  const std::string second = "<refresh/></zubManage></zubRequest>";
  ASSERT_EQ(XML_CopyToWorkingBuffer(static_cast<int>(first.size()), first.c_str(), 0, &r), 0);
  EXPECT_EQ(r.workCapacity, 4096);
  EXPECT_EQ(r.workLength, static_cast<int32_t>(first.size()));
  XXMLELEMENT e{};
  // The second chunk goes after the first; its NUL travels with it.
  ASSERT_EQ(XML_FindFirstElement(&r, "zubRequest", static_cast<int>(second.size()) + 1,
                                 second.c_str(), first.size(), &e),
            0);
  EXPECT_EQ(std::string(e.pszContentStart, e.nContentLength), "<zubManage><refresh/></zubManage>");
  EXPECT_EQ(r.workLength, static_cast<int32_t>(first.size() + second.size() + 1));

  // Bytes after a NUL in the chunk are written as NULs.
  ASSERT_EQ(XML_CopyToWorkingBuffer(6, "ab\0cd!", 0, &r), 0);
  EXPECT_EQ(std::memcmp(r.workBuffer, "ab\0\0\0\0quest>", 12), 0);

  EXPECT_EQ(XML_FindFirstElement(&r, "missing", 0, "", 0, &e), -1);
}

TEST(WorkingBuffer, GrowthAndOffsets) {
  Result r;
  std::string big(5000, 'x');
  ASSERT_EQ(XML_CopyToWorkingBuffer(static_cast<int>(big.size()), big.c_str(), 0, &r), 0);
  EXPECT_EQ(r.workCapacity, 5000);  // a shortfall above 4096 grows to exactly the length
  ASSERT_EQ(XML_CopyToWorkingBuffer(10, "0123456789", 5000, &r), 0);
  EXPECT_EQ(r.workCapacity, 5000 + 4096);

  // An offset beyond the data leaves NULs in the gap, never stale bytes.
  Result gap;
  ASSERT_EQ(XML_CopyToWorkingBuffer(2, "zz", 300, &gap), 0);
  EXPECT_EQ(gap.workLength, 302);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(gap.workBuffer[i], '\0') << i;
  EXPECT_EQ(std::string(gap.workBuffer + 300, 2), "zz");
  // A chunk inside the data keeps the length.
  ASSERT_EQ(XML_CopyToWorkingBuffer(1, "y", 10, &gap), 0);
  EXPECT_EQ(gap.workLength, 302);

  // Offsets and lengths that the 32-bit record cannot hold are refused and
  // change nothing.
  struct Bad {
    int len;
    uint64_t offset;
  } bad[] = {{1, 0x80000000ull}, {10, 0x7FFFFFFFull}, {1, ~0ull}, {-1, 0}, {1, 255ull << 56}};
  for (const auto& b : bad) {
    SCOPED_TRACE(b.offset);
    EXPECT_EQ(XML_CopyToWorkingBuffer(b.len, "0123456789", b.offset, &gap), -22);
    EXPECT_EQ(gap.workLength, 302);
    EXPECT_EQ(gap.workCapacity, 4096);
  }
  EXPECT_EQ(XML_CopyToWorkingBuffer(1, "x", 0, nullptr), -22);
}

}  // namespace
