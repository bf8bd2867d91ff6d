/*
 * Checks how Settings is saved to and loaded from a text file of "Key = value" lines. The fixture
 * gives each test its own temporary folder; a test either saves a Settings object and inspects the
 * lines, or writes raw text and loads it into a fresh object. A key that is absent or rejected
 * therefore shows up as a default value. The last tests cover overlong lines, missing or garbled
 * files and writes that fail.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/settings.h"

namespace kolvo {
namespace {

class PreferencesFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kolvo-prefs-XXXXXX";
    // mkdtemp replaces the X's in place, so the pattern has to be a writable array. If it fails,
    // the fatal assertion in SetUp keeps the test body from running.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    path = directory + "/prefs.ini";
  }
  void TearDown() override { std::system(("rm -rf " + directory).c_str()); }

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a following load opens it.
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  std::vector<std::string> Lines() {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string directory;
  std::string path;
};

TEST_F(PreferencesFileTest, WritesFortyFiveLinesInOrderWithKeywords) {
  Settings settings;
  // These two fields are moved off their defaults so that the keywords checked below must come
  // from the values set here.
  settings.SIDType = Settings::SidCard;
  settings.REUSize = Settings::Reu256K;
  settings.Scale = 1;
  ASSERT_TRUE(settings.SaveToFile(path));
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 45u);
  EXPECT_EQ(lines.front(), "NormalCycles = 63");
  EXPECT_EQ(lines[4], "SkipFrames = 1");
  EXPECT_EQ(lines[10], "DrivePath8 = ");
  EXPECT_EQ(lines[16], "SIDType = SIDCARD");
  EXPECT_EQ(lines[17], "REUSize = 256K");
  EXPECT_EQ(lines[18], "DisplayType = WINDOW");
  EXPECT_EQ(lines[21], "SpritesOn = TRUE");
  EXPECT_EQ(lines[28], "Emul1541Proc = FALSE");
  EXPECT_EQ(lines.back(), "Zoom = 0");
  // With start position 0, rfind can match only at the beginning of the line, so this is a prefix
  // test. Scale was set to 1 above, yet no line may carry it.
  for (const std::string& line : lines) EXPECT_NE(line.rfind("Scale", 0), 0u) << line;
}

TEST_F(PreferencesFileTest, RoundTripRestoresEverythingButScaleAndEmptyPaths) {
  Settings written;
  written.SkipFrames = 3;
  written.REUSize = Settings::Reu512K;
  written.Emul1541Proc = true;
  written.SpritesOn = false;
  written.ButtonB = 61;
  written.Zoom = 2;
  written.Scale = 1;
  Settings::SetPath(written.DrivePath8, "/games/disk.d64");
  ASSERT_TRUE(written.SaveToFile(path));

  Settings read;
  // The saved file holds DrivePath9 with an empty value; presetting the field shows whether
  // loading overwrites it.
  Settings::SetPath(read.DrivePath9, "kept");
  read.LoadFromFile(path);
  EXPECT_EQ(read.SkipFrames, 3);
  EXPECT_EQ(read.REUSize, Settings::Reu512K);
  EXPECT_TRUE(read.Emul1541Proc);
  EXPECT_FALSE(read.SpritesOn);
  EXPECT_EQ(read.ButtonB, 61);
  EXPECT_EQ(read.Zoom, 2);
  EXPECT_EQ(read.Scale, 0);
  EXPECT_STREQ(read.DrivePath8, "/games/disk.d64");
  EXPECT_STREQ(read.DrivePath9, "kept");  // an empty value leaves the field alone
}

// Each case is a one-line file. An unknown keyword does not keep the default: "digital" turns
// SIDType from 1 into 0, and a flag spelled other than TRUE reads as false even where the default
// is true. Numbers stop at the first non-digit and saturate on overflow, while a path ends at the
// first blank.
TEST_F(PreferencesFileTest, ParsingRules) {
  struct Case {
    const char* line;
    void (*check)(const Settings&);
  };
  const Case cases[] = {
      {"SkipFrames = 7", [](const Settings& s) { EXPECT_EQ(s.SkipFrames, 7); }},
      {"SkipFrames= 7", [](const Settings& s) { EXPECT_EQ(s.SkipFrames, 1); }},   // no blank before "="
      {"SkipFrames =7", [](const Settings& s) { EXPECT_EQ(s.SkipFrames, 7); }},   // none after is fine
      {"   SkipFrames = 7 and more", [](const Settings& s) { EXPECT_EQ(s.SkipFrames, 7); }},
      {"SkipFrames = 0", [](const Settings& s) { EXPECT_EQ(s.SkipFrames, 1); }},
      {"SkipFrames = -4", [](const Settings& s) { EXPECT_EQ(s.SkipFrames, 1); }},
      {"ButtonX = 12abc", [](const Settings& s) { EXPECT_EQ(s.ButtonX, 12); }},
      {"ButtonX = abc", [](const Settings& s) { EXPECT_EQ(s.ButtonX, 0); }},
      {"ButtonX = 99999999999", [](const Settings& s) { EXPECT_EQ(s.ButtonX, INT32_MAX); }},
      {"SIDType = digital", [](const Settings& s) { EXPECT_EQ(s.SIDType, 0); }},
      {"SIDType = DIGITAL", [](const Settings& s) { EXPECT_EQ(s.SIDType, 1); }},
      {"REUSize = 1024K", [](const Settings& s) { EXPECT_EQ(s.REUSize, 0); }},
      {"DisplayType = SCREEN", [](const Settings& s) { EXPECT_EQ(s.DisplayType, 1); }},
      {"SpritesOn = true", [](const Settings& s) { EXPECT_FALSE(s.SpritesOn); }},
      {"FastReset = 1", [](const Settings& s) { EXPECT_FALSE(s.FastReset); }},
      {"Emul1541Proc = TRUE", [](const Settings& s) { EXPECT_TRUE(s.Emul1541Proc); }},
      {"skipframes = 7", [](const Settings& s) { EXPECT_EQ(s.SkipFrames, 1); }},  // keys are case-sensitive
      {"DrivePath8 = /a b/c.d64", [](const Settings& s) { EXPECT_STREQ(s.DrivePath8, "/a"); }},
      {"Scale = 1", [](const Settings& s) { EXPECT_EQ(s.Scale, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Write(std::string(c.line) + "\n");
    // A new object per case keeps one line's effect from reaching the next check.
    Settings settings;
    settings.LoadFromFile(path);
    c.check(settings);
  }
}

TEST_F(PreferencesFileTest, LongLinesAreReadInPiecesOf254) {
  // The first piece sets the path to what fits; the rest of the line is a
  // line of its own and here happens to have the key form.
  const std::string prefix = "DrivePath8 = ";
  // The prefix has 13 characters, so 241 x's fill the first piece to exactly 254 and "Zoom = 3"
  // starts the second.
  const std::string value(254 - prefix.size(), 'x');
  Write(prefix + value + "Zoom = 3\n");
  Settings settings;
  settings.LoadFromFile(path);
  EXPECT_EQ(std::string(settings.DrivePath8), value);
  EXPECT_EQ(settings.Zoom, 3);
}

TEST_F(PreferencesFileTest, MissingOrGarbageFilesChangeOnlyValidLines) {
  Settings settings;
  // 0 is out of range, so ending at 1 shows that the value is corrected even when there is no file
  // to read.
  settings.SkipFrames = 0;
  settings.LoadFromFile(directory + "/none.ini");
  EXPECT_EQ(settings.SkipFrames, 1);

  // The explicit length of 37 covers the whole text and ends right after "ButtonY = 5", so the
  // last line has no newline and must still be read.
  Write(std::string("\x01\xff garbage\nZoom = 2\n= = =\nButtonY = 5", 37));
  Settings garbage;
  garbage.LoadFromFile(path);
  Settings expected;
  expected.Zoom = 2;
  expected.ButtonY = 5;
  EXPECT_EQ(garbage.Zoom, expected.Zoom);
  EXPECT_EQ(garbage.ButtonY, expected.ButtonY);
  EXPECT_EQ(garbage.SkipFrames, expected.SkipFrames);
  EXPECT_EQ(garbage.SIDType, expected.SIDType);
}

TEST_F(PreferencesFileTest, AFailedWriteLeavesThePreviousFile) {
  Write("Zoom = 3\n");
  // A folder in place of the temporary file makes the write fail.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0700), 0);
  Settings settings;
  EXPECT_FALSE(settings.SaveToFile(path));
  EXPECT_EQ(Lines(), std::vector<std::string>{"Zoom = 3"});
  // Here the parent folder does not exist, and saving reports failure instead of creating it.
  EXPECT_FALSE(settings.SaveToFile(directory + "/missing/prefs.ini"));
}

}  // namespace
}  // namespace kolvo
