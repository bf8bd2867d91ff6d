/*
 * Brings option values back into range and fills the fixed-size path fields, with SetDrivePath
 * choosing the field and SetPath doing the copy.
 */
#include "settings/settings.h"

#include <cstring>

namespace kolvo {

Settings CurrentSettings;

void Settings::Validate() {
  if (SkipFrames < 1) SkipFrames = 1;
  // The unsigned cast turns a negative value into a large one, so one comparison rejects both
  // sides: -1 becomes 4294967295.
  if (static_cast<uint32_t>(SIDType) > SidCard) SIDType = SidDigital;
  if (static_cast<uint32_t>(REUSize) > Reu512K) REUSize = ReuNone;
  if (static_cast<uint32_t>(DisplayType) > DisplayScreen) DisplayType = DisplayWindow;
}

const char* Settings::DrivePath(int index) const {
  switch (index) {
    case 0: return DrivePath8;
    case 1: return DrivePath9;
    case 2: return DrivePath10;
    default: return DrivePath11;
  }
}

char* Settings::DrivePath(int index) {
  return const_cast<char*>(static_cast<const Settings*>(this)->DrivePath(index));
}

void Settings::SetDrivePath(int index, const std::string& path) {
  switch (index) {
    case 0: SetPath(DrivePath8, path); break;
    case 1: SetPath(DrivePath9, path); break;
    case 2: SetPath(DrivePath10, path); break;
    default: SetPath(DrivePath11, path); break;
  }
}

void Settings::SetPath(char (&field)[kPathSize], const std::string& text) {
  // Keeps a byte for the NUL: 300 characters are cut to 255, and the memset clears the one left.
  const size_t length = text.size() < kPathSize - 1 ? text.size() : kPathSize - 1;
  std::memcpy(field, text.data(), length);
  std::memset(field + length, 0, kPathSize - length);
}

}  // namespace kolvo
