/*
 * Checks the Settings object in memory: its defaults, the correction of out-of-range values by
 * Validate, plain assignment, and the length limit of SetPath. The tests share no state, since
 * each builds its own objects.
 */
#include "settings/settings.h"

#include <cstring>

#include <gtest/gtest.h>

namespace kolvo {
namespace {

TEST(Settings, DefaultsAreTheDocumentedOnes) {
  const Settings settings;
  EXPECT_EQ(settings.SkipFrames, 1);
  EXPECT_EQ(settings.SIDType, Settings::SidDigital);
  EXPECT_EQ(settings.REUSize, Settings::ReuNone);
  EXPECT_FALSE(settings.Emul1541Proc);
  EXPECT_TRUE(settings.FastReset);
  EXPECT_TRUE(settings.SpritesOn);
  EXPECT_STREQ(settings.DrivePath8, "");
  EXPECT_STREQ(settings.DrivePath11, "");
  EXPECT_STREQ(settings.ViewPort, "Default");
  EXPECT_EQ(settings.ButtonX + settings.ButtonY + settings.ButtonB + settings.Zoom + settings.Scale, 0);
}

// An out-of-range enumeration goes to a fixed value, not to the nearest bound: SIDType becomes 1
// from both 3 and -1, while REUSize and DisplayType become 0. Zoom has no such limit, so 9
// survives.
TEST(Settings, ValidateClampsOnlyTheEnumerationsAndFrameSkip) {
  struct Case {
    const char* name;
    void (*spoil)(Settings&);
    void (*check)(const Settings&);
  };
  const Case cases[] = {
      {"SkipFrames 0", [](Settings& s) { s.SkipFrames = 0; }, [](const Settings& s) { EXPECT_EQ(s.SkipFrames, 1); }},
      {"SkipFrames -5", [](Settings& s) { s.SkipFrames = -5; }, [](const Settings& s) { EXPECT_EQ(s.SkipFrames, 1); }},
      {"SIDType 3", [](Settings& s) { s.SIDType = 3; }, [](const Settings& s) { EXPECT_EQ(s.SIDType, 1); }},
      {"SIDType -1", [](Settings& s) { s.SIDType = -1; }, [](const Settings& s) { EXPECT_EQ(s.SIDType, 1); }},
      {"SIDType 0 kept", [](Settings& s) { s.SIDType = 0; }, [](const Settings& s) { EXPECT_EQ(s.SIDType, 0); }},
      {"REUSize 4", [](Settings& s) { s.REUSize = 4; }, [](const Settings& s) { EXPECT_EQ(s.REUSize, 0); }},
      {"DisplayType 2", [](Settings& s) { s.DisplayType = 2; }, [](const Settings& s) { EXPECT_EQ(s.DisplayType, 0); }},
      {"Zoom 9 untouched", [](Settings& s) { s.Zoom = 9; }, [](const Settings& s) { EXPECT_EQ(s.Zoom, 9); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    c.spoil(settings);
    // The copy is taken after spoiling and before Validate, so it holds what every other field
    // must still contain afterwards.
    Settings expectedRest = settings;
    settings.Validate();
    c.check(settings);
    // Nothing but the field under test may change.
    expectedRest.SkipFrames = settings.SkipFrames;
    expectedRest.SIDType = settings.SIDType;
    expectedRest.REUSize = settings.REUSize;
    expectedRest.DisplayType = settings.DisplayType;
    // Comparing raw bytes also covers the fields not named here. The four that Validate may
    // correct were copied across first and so cannot differ.
    EXPECT_EQ(std::memcmp(&expectedRest, &settings, sizeof settings), 0);
  }
}

TEST(Settings, AssignmentCopiesPathsWhole) {
  Settings a;
  Settings::SetPath(a.DrivePath9, "/games/disk.d64");
  Settings::SetPath(a.DisplayMode, "Wide");
  Settings b;
  b = a;
  EXPECT_STREQ(b.DrivePath9, "/games/disk.d64");
  EXPECT_STREQ(b.DisplayMode, "Wide");
}

TEST(Settings, SetPathCutsOverlongTextAndTerminates) {
  Settings settings;
  // 400 characters are cut to 255, which leaves room for the terminator in a 256-byte field.
  Settings::SetPath(settings.DrivePath8, std::string(400, 'x'));
  EXPECT_EQ(std::strlen(settings.DrivePath8), 255u);
}

}  // namespace
}  // namespace kolvo
