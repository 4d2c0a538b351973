// Which texts make a file a control file, and what the definition names.
#include <gtest/gtest.h>

#include "afsdefinition.h"
#include "afstesting.h"

namespace {

using afs::CAfsDefinition;
using namespace afstest;

// Passing the string's size lets embedded NULs reach the parser instead of ending the text. Parse
// fills def and returns whether the text is a definition.
bool Parse(const std::string& text, CAfsDefinition* def) {
  return CAfsDefinition::Parse(text.data(), text.size(), def);
}

// Each helper document from afstesting.h yields a write function, a read function, or both.
// Read().cookie is true only when the document sets cookie="yes".
TEST(AfsDefinition, TheThreeDocumentsNameTheirFunctions) {
  CAfsDefinition def;
  ASSERT_TRUE(Parse(CommandDefinition("ZUBVFS_IpcHandler", "libzubvfs_ipcshim.so", "Config"), &def));
  EXPECT_TRUE(def.IsCommand());
  EXPECT_EQ(def.Write().symbol, "ZUBVFS_IpcHandler");
  EXPECT_EQ(def.Write().library, "libzubvfs_ipcshim.so");
  EXPECT_EQ(def.Write().text, "Config");
  EXPECT_FALSE(def.Read().present);

  // The same def is reused across these parses. IsCommand turning false here shows that a new
  // parse drops the write function the earlier one set.
  ASSERT_TRUE(Parse(ReadOnlyDefinition("ZUBVFS_VersionHandler", "/opt/lib/libzubvfs.so", ""), &def));
  EXPECT_FALSE(def.IsCommand());
  EXPECT_EQ(def.Read().symbol, "ZUBVFS_VersionHandler");
  EXPECT_EQ(def.Read().library, "/opt/lib/libzubvfs.so");
  EXPECT_EQ(def.Read().text, "");
  EXPECT_FALSE(def.Read().cookie);

  ASSERT_TRUE(Parse(CommandWithReadDefinition("R", "libr.so", "rt", "W", "libw.so", "wt"), &def));
  EXPECT_TRUE(def.IsCommand());
  EXPECT_EQ(def.Read().symbol, "R");
  EXPECT_EQ(def.Read().library, "libr.so");
  EXPECT_EQ(def.Read().text, "rt");
  EXPECT_TRUE(def.Read().cookie);
  EXPECT_EQ(def.Write().symbol, "W");
  EXPECT_EQ(def.Write().library, "libw.so");
  EXPECT_EQ(def.Write().text, "wt");

  // Hand-written documents: white space around, a self-closed function.
  ASSERT_TRUE(Parse("\n <virtualIO><define/></virtualIO>\n<transform> <datastream><function>"
                    "<readfunc  symname=\"F\"  library = \"l.so\" /></function></datastream>"
                    "</transform>\n", &def));
  EXPECT_EQ(def.Read().symbol, "F");
  EXPECT_EQ(def.Read().text, "");
}

// Any text that is not a complete definition of this shape makes Parse return false, so the file
// stays a plain file.
TEST(AfsDefinition, OtherTextsStayPlainFiles) {
  const std::string good = CommandDefinition("W", "libw.so", "x");
  // The embedded-NUL case is good with a NUL inserted after its 11-character opening
  // "<virtualIO>". The explicit length of 12 keeps that NUL in the string.
  const std::vector<std::string> texts = {
      "",
      "hello\n",
      "<zubRequest><zubConfig><getPeerData/></zubConfig></zubRequest>",
      good.substr(0, good.size() - 5),                                       // cut short
      "x" + good,                                                            // not at the start
      "<virtualIO></virtualIO><transform><datastream><function></function></datastream></transform>",
      "<virtualIO/><transform><datastream><function><writefunc symname=\"W\">x</writefunc>"
      "</function></datastream></transform>",                                // no library
      "<virtualIO/><transform><datastream><function><writefunc symname=\"\" library=\"l\">"
      "</writefunc></function></datastream></transform>",                    // empty symbol
      "<virtualIO/><transform><datastream><function><writefunc symtype=\"kernel\" symname=\"W\" "
      "library=\"l\"></writefunc></function></datastream></transform>",      // not a user symbol
      "<virtualIO/><transform><datastream><function><writefunc symname=W library=\"l\">"
      "</writefunc></function></datastream></transform>",                    // unquoted value
      "<virtualIO/><function><writefunc symname=\"W\" library=\"l\"></writefunc></function>",
      std::string("<virtualIO>\0", 12) + good.substr(11),                    // embedded NUL
  };
  for (const auto& text : texts) {
    CAfsDefinition def;
    EXPECT_FALSE(Parse(text, &def)) << text;
  }
  // Trailing spaces are accepted elsewhere, so this document fails only because its size exceeds
  // kMaxSize.
  std::string big = good + std::string(CAfsDefinition::kMaxSize, ' ');
  CAfsDefinition def;
  EXPECT_FALSE(Parse(big, &def)) << "oversized";
}

}  // namespace
