#pragma once

#include <cstdint>
#include <string>

namespace kolvo {

// Every user-adjustable option, one field per key of the preferences file
// (the field names are the keys). A plain value: copied whole by assignment.
struct Settings {
  static constexpr int kPathSize = 256;

  enum SidTypes : int32_t { SidNone = 0, SidDigital = 1, SidCard = 2 };
  enum ReuSizes : int32_t { ReuNone = 0, Reu128K = 1, Reu256K = 2, Reu512K = 3 };
  enum DisplayTypes : int32_t { DisplayWindow = 0, DisplayScreen = 1 };

  int32_t NormalCycles = 63;
  int32_t BadLineCycles = 23;
  int32_t CIACycles = 63;
  int32_t FloppyCycles = 64;
  int32_t SkipFrames = 1;
  char DrivePath8[kPathSize] = {};
  char DrivePath9[kPathSize] = {};
  char DrivePath10[kPathSize] = {};
  char DrivePath11[kPathSize] = {};
  char ViewPort[kPathSize] = "Default";
  char DisplayMode[kPathSize] = "Default";
  int32_t SIDType = SidDigital;
  int32_t REUSize = ReuNone;
  int32_t DisplayType = DisplayWindow;
  int32_t Joystick1Port = 1;
  int32_t Joystick2Port = 1;
  int32_t LatencyMin = 80;
  int32_t LatencyMax = 120;
  int32_t LatencyAvg = 280;
  int32_t ScalingNumerator = 2;
  int32_t ScalingDenominator = 2;
  bool SpritesOn = true;
  bool SpriteCollisions = true;
  bool JoystickSwap = true;
  bool LimitSpeed = true;
  bool FastReset = true;
  bool CIAIRQHack = false;
  bool MapSlash = false;
  bool Emul1541Proc = false;
  bool SIDFilters = false;
  bool DoubleScan = false;
  bool HideCursor = false;
  bool DirectSound = false;
  bool ExclusiveSound = false;
  bool AutoPause = false;
  bool PrefsAtStartup = false;
  bool SystemMemory = false;
  bool AlwaysCopy = false;
  bool SystemKeys = true;
  bool ShowLEDs = true;
  int32_t SleepTimeOut = 10;
  int32_t ButtonX = 0;
  int32_t ButtonY = 0;
  int32_t ButtonB = 0;
  int32_t Zoom = 0;
  int32_t Scale = 0;

  // Brings the enumerations and the frame skip back into range.
  void Validate();

  // Reads "Key = Value" lines over the record (unknown keys and malformed
  // lines ignored), then validates. A missing file changes nothing else.
  void LoadFromFile(const std::string& path);
  // Validates, then writes the 45 lines. False, with any previous file left
  // as it was, when the file cannot be written.
  bool SaveToFile(const std::string& path);

  // The path of drive 8 + index (index 0-3).
  const char* DrivePath(int index) const;
  char* DrivePath(int index);

  void SetDrivePath(int index, const std::string& path);

  // Copies text into a path field, cut so that it always ends in a NUL.
  static void SetPath(char (&field)[kPathSize], const std::string& text);
};

// The record in force, read directly by every part of the machine.
extern Settings CurrentSettings;

}  // namespace kolvo
