#pragma once

#include <string>
#include <vector>

namespace kolvo {

// What the host keyboard does in the window: it types on the C64, a key
// giving the character printed on it (Symbols) or the C64 key in its place
// (Positions), or it acts as the joystick and the console's buttons.
enum class HostKeyboard { Symbols, Positions, Buttons };

// The command line of the desktop program.
struct DesktopOptions {
  HostKeyboard keyboard = HostKeyboard::Symbols;
  std::string sdDir;      // "" for the default card folder
  std::string romDir;
  int scale = 2;          // window size in multiples of the screens
  std::string startFile;  // a disk image, archive, program or snapshot to start at once
  bool help = false;
};

// False with a message for an unknown option, a missing value or a second
// file.
bool ParseDesktopOptions(const std::vector<std::string>& arguments, DesktopOptions& options, std::string& error);

extern const char* const kDesktopUsage;

}  // namespace kolvo
