// The settings record as text: one "Key = Value" line per field.
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/settings.h"

namespace kolvo {

namespace {

// Text that does not start with a number gives 0. strtoll itself stops at the long long limits, so
// a number too long even for it still meets the clamps below: 99999999999 becomes 2147483647.
int32_t ParseInt(const char* text) {
  // Decimal with an optional sign, stopping at the first non-digit; a value
  // beyond the field's range is held at its limit rather than wrapped.
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Only the exact text TRUE, as SaveToFile writes it, turns an option on; "true" or "1" reads as
// false.
bool ParseBool(const char* text) { return std::strcmp(text, "TRUE") == 0; }

// Pairs a key with a pointer to member, so one table row serves both directions: ApplyInt stores
// through it and SaveToFile reads through it. A row added to an existing table is loaded and saved
// with no further code.
struct IntField {
  const char* key;
  int32_t Settings::*field;
};
struct PathField {
  const char* key;
  char (Settings::*field)[Settings::kPathSize];
};
struct BoolField {
  const char* key;
  bool Settings::*field;
};

// In the order the file lists them.
constexpr IntField kLeadingInts[] = {
    {"NormalCycles", &Settings::NormalCycles},   {"BadLineCycles", &Settings::BadLineCycles},
    {"CIACycles", &Settings::CIACycles},         {"FloppyCycles", &Settings::FloppyCycles},
    {"SkipFrames", &Settings::SkipFrames},       {"LatencyMin", &Settings::LatencyMin},
    {"LatencyMax", &Settings::LatencyMax},       {"LatencyAvg", &Settings::LatencyAvg},
    {"ScalingNumerator", &Settings::ScalingNumerator},
    {"ScalingDenominator", &Settings::ScalingDenominator},
};
constexpr PathField kPaths[] = {
    {"DrivePath8", &Settings::DrivePath8},   {"DrivePath9", &Settings::DrivePath9},
    {"DrivePath10", &Settings::DrivePath10}, {"DrivePath11", &Settings::DrivePath11},
    {"ViewPort", &Settings::ViewPort},       {"DisplayMode", &Settings::DisplayMode},
};
constexpr IntField kJoystickInts[] = {
    {"Joystick1Port", &Settings::Joystick1Port},
    {"Joystick2Port", &Settings::Joystick2Port},
};
constexpr BoolField kBools[] = {
    {"SpritesOn", &Settings::SpritesOn},       {"SpriteCollisions", &Settings::SpriteCollisions},
    {"JoystickSwap", &Settings::JoystickSwap}, {"LimitSpeed", &Settings::LimitSpeed},
    {"FastReset", &Settings::FastReset},       {"CIAIRQHack", &Settings::CIAIRQHack},
    {"MapSlash", &Settings::MapSlash},         {"Emul1541Proc", &Settings::Emul1541Proc},
    {"SIDFilters", &Settings::SIDFilters},     {"DoubleScan", &Settings::DoubleScan},
    {"HideCursor", &Settings::HideCursor},     {"DirectSound", &Settings::DirectSound},
    {"ExclusiveSound", &Settings::ExclusiveSound}, {"AutoPause", &Settings::AutoPause},
    {"PrefsAtStartup", &Settings::PrefsAtStartup}, {"SystemMemory", &Settings::SystemMemory},
    {"AlwaysCopy", &Settings::AlwaysCopy},     {"SystemKeys", &Settings::SystemKeys},
    {"ShowLEDs", &Settings::ShowLEDs},
};
constexpr IntField kTrailingInts[] = {
    {"SleepTimeOut", &Settings::SleepTimeOut}, {"ButtonX", &Settings::ButtonX},
    {"ButtonY", &Settings::ButtonY},           {"ButtonB", &Settings::ButtonB},
    {"Zoom", &Settings::Zoom},
};

// Each name's position is the enumeration value it stands for. Reordering a list would change what
// existing files mean, and the count passed to ParseKeyword must match its length.
constexpr const char* kSidTypeNames[] = {"NONE", "DIGITAL", "SIDCARD"};
constexpr const char* kReuSizeNames[] = {"NONE", "128K", "256K", "512K"};
constexpr const char* kDisplayTypeNames[] = {"WINDOW", "SCREEN"};

// Entry 0 needs no comparison, since a miss gives 0 as well: with the REU names "256K" gives 2,
// while "NONE" and "1M" both give 0.
int32_t ParseKeyword(const char* text, const char* const* names, int count) {
  for (int i = 1; i < count; ++i) {
    if (std::strcmp(text, names[i]) == 0) return i;
  }
  return 0;
}

// N is deduced from the table passed in, so no separate count can disagree with it. True tells
// ApplyLine that the key is dealt with.
template <size_t N>
bool ApplyInt(const IntField (&fields)[N], Settings& settings, const char* key, const char* value) {
  for (const IntField& field : fields) {
    if (std::strcmp(key, field.key) == 0) {
      settings.*field.field = ParseInt(value);
      return true;
    }
  }
  return false;
}

// Matching is case-sensitive. A key found nowhere falls through with the record unchanged, and a
// key that appears twice in the file keeps its later value.
void ApplyLine(Settings& settings, const char* key, const char* value) {
  if (ApplyInt(kLeadingInts, settings, key, value) || ApplyInt(kJoystickInts, settings, key, value) ||
      ApplyInt(kTrailingInts, settings, key, value)) {
    return;
  }
  if (std::strcmp(key, "Scale") == 0) {
    settings.Scale = ParseInt(value);
    return;
  }
  for (const PathField& field : kPaths) {
    if (std::strcmp(key, field.key) == 0) {
      Settings::SetPath(settings.*field.field, value);
      return;
    }
  }
  for (const BoolField& field : kBools) {
    if (std::strcmp(key, field.key) == 0) {
      settings.*field.field = ParseBool(value);
      return;
    }
  }
  if (std::strcmp(key, "SIDType") == 0) {
    settings.SIDType = ParseKeyword(value, kSidTypeNames, 3);
  } else if (std::strcmp(key, "REUSize") == 0) {
    settings.REUSize = ParseKeyword(value, kReuSizeNames, 4);
  } else if (std::strcmp(key, "DisplayType") == 0) {
    settings.DisplayType = ParseKeyword(value, kDisplayTypeNames, 2);
  }
}

}  // namespace

void Settings::LoadFromFile(const std::string& path) {
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    // Lines are read 254 characters at a time; a longer line is taken in
    // pieces, each judged as a line of its own.
    char line[255];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      char key[256];
      char value[256];
      // Both items must be read: "Zoom = 2" gives two, while "Zoom=2" is swallowed whole as the
      // key and skipped. The width 255 leaves room for the NUL in each 256-byte buffer.
      if (std::sscanf(line, "%255s = %255s", key, value) == 2) ApplyLine(*this, key, value);
    }
    std::fclose(file);
  }
  // Runs even when the file could not be opened. ParseInt knows nothing of a field's meaning, so
  // SkipFrames = 0 gets through it and is raised to 1 here.
  Validate();
}

bool Settings::SaveToFile(const std::string& path) {
  // Must come first: SIDType, REUSize and DisplayType index the name lists below, and a value out
  // of range would read past their ends.
  Validate();
  // Written beside the old file and renamed over it, so that a failed or
  // interrupted write never destroys the settings already there.
  const std::string temporary = path + ".tmp";
  FILE* file = std::fopen(temporary.c_str(), "w");
  if (file == nullptr) return false;
  for (const IntField& field : kLeadingInts) std::fprintf(file, "%s = %" PRId32 "\n", field.key, this->*field.field);
  for (const PathField& field : kPaths) std::fprintf(file, "%s = %s\n", field.key, this->*field.field);
  std::fprintf(file, "SIDType = %s\n", kSidTypeNames[SIDType]);
  std::fprintf(file, "REUSize = %s\n", kReuSizeNames[REUSize]);
  std::fprintf(file, "DisplayType = %s\n", kDisplayTypeNames[DisplayType]);
  for (const IntField& field : kJoystickInts) std::fprintf(file, "%s = %" PRId32 "\n", field.key, this->*field.field);
  for (const BoolField& field : kBools) std::fprintf(file, "%s = %s\n", field.key, this->*field.field ? "TRUE" : "FALSE");
  for (const IntField& field : kTrailingInts) std::fprintf(file, "%s = %" PRId32 "\n", field.key, this->*field.field);
  // The stream's error flag stays set once raised, so one test covers the fprintf calls above; it
  // has to be read before fclose ends the stream.
  const bool written = std::ferror(file) == 0;
  // Buffered text may be written out only now, so a full disk can first show up in this result.
  const bool closed = std::fclose(file) == 0;
  // The rename is tried only after a complete write and close.
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace kolvo
