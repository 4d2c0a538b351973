// The result record an open hands to its handlers: what a handler leaves is
// taken out whole, and giving back grown memory leaves a clean, usable result
// without passing for a handler's broken one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "afsresultbuffer.h"
#include "zubtest/zubtest.h"

namespace {

// Appends as handlers do: realloc the text, keep a NUL after it.
void Append(AfsResult* r, const std::string& text) {
  if (static_cast<uint64_t>(r->capacity) < r->used + text.size() + 1) {
    size_t cap = static_cast<size_t>(r->used + text.size() + 1 + 4096);
    r->text = static_cast<char*>(std::realloc(r->text, cap));
    r->capacity = static_cast<int32_t>(cap);
  }
  std::memcpy(r->text + r->used, text.data(), text.size());
  r->used += text.size();
  r->text[r->used] = '\0';
}

TEST(AfsResultBuffer, TrimAfterAnyReplySizeLeavesAnEmptyUsableResultQuietly) {
  // Replies below, at and beyond the first capacity (a cluster report is
  // beyond it), each followed by a small one on the same open.
  for (size_t size : {100u, 4095u, 4096u, 20000u, 300000u}) {
    zubtest::LogCapture log;
    afs::CAfsResultBuffer buffer;
    Append(buffer.Get(), std::string(size, 'x'));
    EXPECT_EQ(buffer.Length(), size);
    EXPECT_EQ(buffer.Text(), std::string(size, 'x'));
    buffer.Trim();
    EXPECT_EQ(buffer.Length(), 0u) << size;
    EXPECT_LE(buffer.Get()->capacity, afs::CAfsResultBuffer::kInitialCapacity) << size;
    Append(buffer.Get(), "next");
    EXPECT_EQ(buffer.Text(), "next") << size;
    buffer.Reset();
    EXPECT_EQ(buffer.Text(), "");
    EXPECT_TRUE(log.lines().empty()) << size << ": " << log.lines().front().text;
  }
}

TEST(AfsResultBuffer, AWreckedResultIsStillRepairedAndLogged) {
  zubtest::LogCapture log;
  afs::CAfsResultBuffer buffer;
  AfsResult* r = buffer.Get();
  std::free(r->text);
  r->text = nullptr;
  r->capacity = 0;
  r->used = 12;
  EXPECT_EQ(buffer.Text(), "");
  EXPECT_TRUE(log.Contains("handler left a result text without capacity"));
  buffer.Reset();
  Append(r, "ok");
  EXPECT_EQ(buffer.Text(), "ok");
}

}  // namespace
