/*
 * Checks the engine's error helpers: the text ZUBLIB_GetErrorString gives for each ZUB code and
 * how it fits a caller's buffer, how ZUBENG_TranslateStdException turns a caught standard
 * exception into a ZUB code, and how ZUBLIB_TranslateVekError maps SDK return values. Each
 * translation case runs under its own log capture, so the test sees exactly the lines that one
 * call writes, with their priority and text.
 */
#include "zubeng/errors.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <new>
#include <stdexcept>
#include <string>

#include "zubeng/registration.h"
#include "zubeng/vekhandle.h"
#include "zubtest/zubtest.h"

namespace {

// No expected text below reaches 128 characters, so this buffer never cuts one and the comparison
// sees the whole text.
std::string Text(int code) {
  char buffer[128];
  return ZUBLIB_GetErrorString(code, buffer, sizeof buffer);
}

// Codes 1000 through 1030 each have their own text and 0 reads "Success"; neighbours just outside
// the range (999, 1031), other small values and both int limits all read "Invalid error code".
TEST(ErrorText, EveryCodeHasItsText) {
  const std::pair<int, const char*> cases[] = {
      {0, "Success"},
      {1000, "Unknown error"},
      {1001, "Received XML is invalid"},
      {1002, "The object pointers in Quorlane for the given cluster resource are invalid"},
      {1003, "The referenced object is not a valid VEK/ZUB object"},
      {1004, "The referenced cluster resource is in an invalid state"},
      {1005, "The specified resource or cluster is not enabled for Farwatch"},
      {1006, "An invalid parameter was passed to the ZUB API"},
      {1007, "Attempt to allocate memory failed"},
      {1008, "Attempt to communicate with the ZUB VFS system failed"},
      {1009, "The size of the specified buffer is not large enough"},
      {1010, "ZUB experienced an error performing an Quorlane read"},
      {1011, "ZUB experienced an error performing an Quorlane modify"},
      {1012, "Operation not supported"},
      {1013, "Error obtaining lock on synchronization object"},
      {1014, "Invalid credentials"},
      {1015, "Error returned from the TOLQ API"},
      {1016, "Cannot find peer cluster data"},
      {1017, "Invalid ZUB API version"},
      {1018, "Could not find a pool for the specified cluster resource"},
      {1019, "Error managing the SAN via the Tarvex SAN Management Interface"},
      {1020, "CIM Client error occured"},
      {1021, "Error creating a system resource (mutex, semaphore, etc.)"},
      {1022, "File IO error"},
      {1023, "No data"},
      {1024, "Not a member of cluster"},
      {1025, "Invalid token in script"},
      {1026, "An invalid or unknown cluster name was passed to the ZUB API"},
      {1027, "The PEXA script is too long.  It must be less then 64k."},
      {1028, "The cluster enabled pool resource does not contain a volume"},
      {1029, "An operation has timed out."},
      {1030, "The specified resource is already busy"},
      // Codes without a text of their own.
      {999, "Invalid error code"},
      {1031, "Invalid error code"},
      {1032, "Invalid error code"},
      {1, "Invalid error code"},
      {-1, "Invalid error code"},
      {INT_MIN, "Invalid error code"},
      {INT_MAX, "Invalid error code"},
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.first), c.second) << c.first;
}

// The text is cut to the buffer and always terminated inside it.
TEST(ErrorText, StaysInsideTheBuffer) {
  struct Case {
    int code;
    size_t length;
    const char* expected;
  };
  // With length 10, code 1007 keeps 9 characters, "Attempt t", plus the terminator; length 8 fits
  // "Success" exactly with its terminator, 7 drops the last letter, and 1 leaves only the
  // terminator.
  const Case cases[] = {
      {1007, 10, "Attempt t"}, {0, 8, "Success"}, {0, 7, "Succes"}, {1000, 1, ""},
  };
  for (const Case& c : cases) {
    char buffer[40];
    // Filling with '#' lets the check below see that nothing at or past c.length was written.
    std::memset(buffer, '#', sizeof buffer);
    // The function hands back the buffer it was given, even when it cuts the text.
    EXPECT_EQ(ZUBLIB_GetErrorString(c.code, buffer, c.length), buffer);
    EXPECT_STREQ(buffer, c.expected) << c.length;
    for (size_t i = c.length; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << c.length;
  }
  char untouched = '#';
  // With length 0 not even a terminator is written, so the single char keeps its '#'.
  EXPECT_EQ(ZUBLIB_GetErrorString(1000, &untouched, 0), &untouched);
  EXPECT_EQ(untouched, '#') << "a length of 0 writes nothing";
}

// With failbit in the exception mask, a failed open throws std::ios_base::failure, which the table
// expects to become 1022.
void ThrowStreamFailure() {
  std::ifstream in;
  in.exceptions(std::ios::failbit);
  in.open("/nonexistent/zub/file");
}

TEST(TranslateStdException, ClassifiesByDynamicTypeAndLogsOnce) {
  struct Case {
    void (*thrower)();
    uint32_t code;
  };
  // Classification goes by dynamic type: bad_array_new_length derives from bad_alloc and also
  // gives 1007, out_of_range is a logic_error like invalid_argument yet gets the generic 1000, and
  // ios_base::failure gives 1022 while a plain runtime_error gives 1000.
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, 1007},
      {[] { throw std::bad_array_new_length(); }, 1007},
      {[] { throw std::invalid_argument("bad"); }, 1006},
      {ThrowStreamFailure, 1022},
      {[] { throw std::out_of_range("far"); }, 1000},
      {[] { throw std::runtime_error("odd"); }, 1000},
  };
  for (const Case& c : cases) {
    zubtest::LogCapture log;
    try {
      c.thrower();
      FAIL() << "nothing thrown";
    } catch (std::exception& e) {
      EXPECT_EQ(ZUBENG_TranslateStdException(e, "Unit(12.r862):"), c.code) << e.what();
      char expected[256];
      // The expected line puts the caller's prefix after the function's own and prints the code as
      // eight hex digits, for example 1007 as 0x000003EF.
      std::snprintf(expected, sizeof expected,
                    "ZubErr(156.r862): Unit(12.r862): STD Exception: ZUB=0x%08X, What=%s", c.code,
                    e.what());
      auto lines = log.lines();
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].priority, LOG_INFO);
      EXPECT_EQ(lines[0].text, expected);
    }
  }
}

TEST(TranslateVekError, MapsSdkCodesAndLogsFailures) {
  // SDK codes with no mapping of their own, such as 1, 3, 26, 28 and -1, fall back to 1000; 0
  // passes through as 0.
  const std::pair<int, uint32_t> cases[] = {
      {0, 0},     {1, 1000},  {2, 1006},  {3, 1000},  {7, 1006},   {8, 1007},
      {12, 1003}, {16, 1024}, {26, 1000}, {27, 1012}, {28, 1000},  {-1, 1000},
  };
  for (const auto& c : cases) {
    zubtest::LogCapture log;
    auto vek = static_cast<_VEK_RETURN>(c.first);
    EXPECT_EQ(ZUBLIB_TranslateVekError(vek, "Unit(7.r862):"), c.second) << c.first;
    auto lines = log.lines();
    // A success writes no log line, so only failures are checked against the expected text.
    if (c.second == 0) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    char expected[256];
    // The VEK code is printed as unsigned hex, so -1 shows as 0xFFFFFFFF, beside the library
    // handle and the event callback's address.
    std::snprintf(expected, sizeof expected,
                  "ZubErr(215.r862): Unit(7.r862): VEK Error: ZUB=0x%08X, VEK=0x%08X, H=%p, CB=%p",
                  c.second, static_cast<uint32_t>(c.first), g_hVekLib,
                  reinterpret_cast<void*>(&ZUBLIB_ResourceEventCallback));
    ASSERT_EQ(lines.size(), 1u) << c.first;
    EXPECT_EQ(lines[0].priority, LOG_INFO);
    EXPECT_EQ(lines[0].text, expected);
  }
}

}  // namespace
