/*
 * Reads the command line once from left to right into a DesktopOptions and holds the usage text
 * that describes it. A repeated option keeps its last value, and fields not named keep what the
 * caller put there. The first bad argument ends the parse, and fields set before it stay set.
 */
#include "frontend/desktop_options.h"

namespace kolvo {

// The defaults and the 1-8 range are written out by hand: change them together with DesktopOptions
// and the checks below.
const char* const kDesktopUsage =
    "usage: kolvo [options] [FILE]\n"
    "  FILE           a disk image, tape archive, program or snapshot to start at once,\n"
    "                 as if chosen in the file browser; a file dropped onto the\n"
    "                 window starts the same way\n"
    "  --sd DIR       the card folder (sdmc:/); default $XDG_DATA_HOME/kolvo/sd,\n"
    "                 made on first start with its c64/ folder; the settings are\n"
    "                 read from its /c64/prefs.ini and written there by EXIT\n"
    "  --rom-dir DIR  firmware images (basic.rom, kernal.rom, char.rom, 1541.rom);\n"
    "                 also KOLVO_ROM_DIR; default: the images built in\n"
    "  --scale N      window size in multiples of the screens, 1-8 (default 2);\n"
    "                 the picture follows the window when it is resized\n"
    "  --keyboard MODE  what the host keyboard does: symbols (default: a key types\n"
    "                 the character printed on it), positions (the C64 key in its\n"
    "                 place) or buttons (joystick and console buttons); F12 switches\n"
    "  --help         this text\n";

bool ParseDesktopOptions(const std::vector<std::string>& arguments, DesktopOptions& options, std::string& error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    // Captures i by reference, so taking a value also moves the loop past it. The value is taken
    // as it stands: "--sd --help" names a folder "--help".
    auto takeValue = [&](std::string& target) {
      if (i + 1 >= arguments.size()) {
        error = "missing value for " + arg;
        return false;
      }
      target = arguments[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      // Parsing goes on, so a bad argument after --help still fails the call.
      options.help = true;
    } else if (arg == "--sd") {
      if (!takeValue(options.sdDir)) return false;
    } else if (arg == "--rom-dir") {
      if (!takeValue(options.romDir)) return false;
    } else if (arg == "--scale") {
      std::string text;
      if (!takeValue(text)) return false;
      // Exactly one digit: "08" and "10" are refused, and the subtraction below can only give 1 to
      // 8.
      if (text.size() != 1 || text[0] < '1' || text[0] > '8') {
        error = "--scale wants a whole number from 1 to 8, got '" + text + "'";
        return false;
      }
      options.scale = text[0] - '0';
    } else if (arg == "--keyboard") {
      std::string text;
      if (!takeValue(text)) return false;
      if (text == "symbols") {
        options.keyboard = HostKeyboard::Symbols;
      } else if (text == "positions") {
        options.keyboard = HostKeyboard::Positions;
      } else if (text == "buttons") {
        options.keyboard = HostKeyboard::Buttons;
      } else {
        error = "--keyboard wants symbols, positions or buttons, got '" + text + "'";
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short to land here and counts as a file name.
      error = "unknown option " + arg;
      return false;
    } else if (!options.startFile.empty()) {
      error = "only one file can be started, got '" + options.startFile + "' and '" + arg + "'";
      return false;
    } else {
      options.startFile = arg;
    }
  }
  return true;
}

}  // namespace kolvo
