// Result buffers and the XML writers that append to them. The layout of the
// record belongs to the administration file system; the text grows in steps
// of 4096 bytes so that a reply built from many small appends reallocates
// rarely.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "zub/zubxml.h"

namespace {

// Failure statuses returned below; every function here returns 0 on success.
constexpr int kNoMemory = 12;
constexpr int kInvalid = 22;
constexpr int64_t kGrowStep = 4096;

// Appends the pieces as one piece of text: one size check, one NUL.
int AppendPieces(AfsResult* result, std::initializer_list<std::string_view> pieces) {
  if (!result) return kInvalid;
  size_t total = 0;
  for (auto piece : pieces) total += piece.size();
  if (total > static_cast<size_t>(INT_MAX) - 1) return kNoMemory;
  int rc = AFS_CheckResultSize(result, static_cast<int>(total));
  if (rc != 0) return rc;
  char* out = result->text + result->used;
  for (auto piece : pieces) {
    // An empty piece may come from View(NULL) with no data pointer, so memcpy is skipped for it.
    if (!piece.empty()) std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
  }
  result->used += total;
  result->text[result->used] = '\0';
  // Set even when total is 0, so an empty append still marks the result as holding data.
  result->flags |= AFS_RESULT_HAS_DATA;
  return 0;
}

// A NULL attribute value is written as an empty one, name="".
std::string_view View(const char* text) { return text ? std::string_view(text) : std::string_view(); }

}  // namespace

extern "C" int AFS_CheckResultSize(AfsResult* result, int len) {
  if (!result || len < 0) return kInvalid;
  // One byte more than asked for, for the terminating NUL; a result without text counts as
  // capacity 0, and realloc of NULL allocates afresh.
  const int64_t need = static_cast<int64_t>(len) + 1;
  const int64_t capacity = (result->text && result->capacity > 0) ? result->capacity : 0;
  if (result->used > static_cast<uint64_t>(INT_MAX)) return kNoMemory;
  const int64_t used = static_cast<int64_t>(result->used);
  if (capacity - used >= need) return 0;

  // Worked: len 100 needs 101 and grows 4096; len 5000 grows 0 + 8192 = 8192; len 10000 grows 4096
  // + 8192 = 12288, each added to the old capacity.
  const int64_t grow =
      need <= kGrowStep ? kGrowStep : ((len - kGrowStep) / kGrowStep) * kGrowStep + 2 * kGrowStep;
  const int64_t newCapacity = capacity + grow;
  if (newCapacity > INT_MAX || newCapacity - used < need) return kNoMemory;
  char* text = static_cast<char*>(std::realloc(result->text, static_cast<size_t>(newCapacity)));
  if (!text) return kNoMemory;  // the old text stays as it was
  result->text = text;
  result->capacity = static_cast<int32_t>(newCapacity);
  // A new buffer starts as a terminated empty text at the used position.
  result->text[used] = '\0';
  return 0;
}

extern "C" int AFS_AddResultData(AfsResult* result, const char* data, size_t len) {
  if (len && !data) return kInvalid;
  return AppendPieces(result, {std::string_view(data ? data : "", len)});
}

extern "C" int AFS_AddResultString(AfsResult* result, const char* text) {
  if (!text) return kInvalid;
  return AppendPieces(result, {std::string_view(text)});
}

// The buffer and its capacity are kept for reuse; only the length and both flags are reset.
extern "C" int AFS_ResetResult(AfsResult* result) {
  if (!result) return kInvalid;
  result->used = 0;
  result->flags &= ~(AFS_RESULT_HAS_DATA | AFS_RESULT_IMPORTANT);
  if (result->text && result->capacity > 0) result->text[0] = '\0';
  return 0;
}

extern "C" int AFS_MakeResultsImportant(AfsResult* result) {
  if (!result) return kInvalid;
  result->flags |= AFS_RESULT_IMPORTANT;
  return 0;
}

// Clears only the important flag; AFS_RESULT_HAS_DATA stays set.
extern "C" int AFS_MakeResultsNormal(AfsResult* result) {
  if (!result) return kInvalid;
  result->flags &= ~AFS_RESULT_IMPORTANT;
  return 0;
}

// Example: name "a", closing 1, newline 1 appends </a> and a line feed.
extern "C" int XML_AddResultTag(AfsResult* result, const char* name, int closing, int newline) {
  if (!name) return kInvalid;
  return AppendPieces(result, {closing ? "</" : "<", name, ">", newline ? "\n" : ""});
}

// Leaves the start tag open so that XML_AddAttribute calls can follow it.
extern "C" int XML_AddResultTagForAttribute(AfsResult* result, const char* name) {
  if (!name) return kInvalid;
  return AppendPieces(result, {"<", name});
}

// Example: name id, value 7, close 1, selfClose 1 appends id="7"/> after a space; the value is
// copied as given.
extern "C" int XML_AddAttribute(AfsResult* result, const char* name, const char* value, int close,
                                int selfClose, int newline) {
  if (!name) return kInvalid;
  return AppendPieces(result, {" ", name, "=\"", View(value), "\"", selfClose ? "/" : "",
                               close ? ">" : "", newline ? "\n" : ""});
}

extern "C" int XML_AddResultElement(AfsResult* result, const char* name, const char* text,
                                    int newline) {
  if (!name) return kInvalid;
  const char* lf = newline ? "\n" : "";
  // A NULL or empty text gives the self-closing form <name/>.
  if (!text || !*text) return AppendPieces(result, {"<", name, "/>", lf});
  return AppendPieces(result, {"<", name, ">", text, "</", name, ">", lf});
}
