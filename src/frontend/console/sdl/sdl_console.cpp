/*
 * Runs an emulated C64's two screens, input and sound inside one SDL window. SDL events arrive in
 * ScanInput, which turns keys, controllers and the mouse into held buttons, a pen position and a
 * queue of typed C64 keys; the keyboard mode and the paused state choose which key table applies.
 * Short presses are latched until the next scan, and whatever changes a key's meaning first lets
 * go of what is held. Pictures go the other way: screen memory is unrotated, uploaded to textures
 * and drawn in rectangles that UpdateLayout computes and the pen mapping shares. Create must
 * succeed before any of this is used.
 */
#include "frontend/console/sdl/sdl_console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "machine/tick_source.h"

namespace kolvo {

namespace {

// The key that switches what the host keyboard does; the one that pulls
// RESTORE while typing.
constexpr SDL_Keycode kKeyboardModeKey = SDLK_F12;
constexpr const char* kKeyboardModeKeyName = "F12";
constexpr SDL_Keycode kRestoreKey = SDLK_PAGEUP;
constexpr const char* kTitle = "kolvo";

// One host key and the console button it stands for. Several keys may give the same button, as X
// and Space both give A.
struct ButtonKey {
  SDL_Keycode key;
  uint32_t button;
  // Text for the help list. Null leaves the key out of the list because an earlier row already
  // names it: "Cursor keys" on the Up entry covers all four directions.
  const char* hostName;
};
// The whole host keyboard as the console's buttons (the buttons mode).
constexpr ButtonKey kButtonKeys[] = {
    {SDLK_UP, ButtonUp, "Cursor keys"}, {SDLK_DOWN, ButtonDown, nullptr},
    {SDLK_LEFT, ButtonLeft, nullptr},   {SDLK_RIGHT, ButtonRight, nullptr},
    {SDLK_x, ButtonA, "X, Space"},      {SDLK_SPACE, ButtonA, nullptr},
    {SDLK_z, ButtonB, "Z"},             {SDLK_s, ButtonX, "S"},
    {SDLK_a, ButtonY, "A"},             {SDLK_q, ButtonL, "Q"},
    {SDLK_w, ButtonR, "W"},             {SDLK_RETURN, ButtonStart, "Return"},
    {SDLK_RSHIFT, ButtonSelect, "Right Shift"},
};

// While typing, the console's buttons sit where a typist does not reach:
// function keys beyond the C64's and the numeric keypad (by scancode, so
// that Num Lock does not matter).
struct TypistButton {
  SDL_Scancode scancode;
  // A mask rather than a single button: keypad 7 holds UP and LEFT together, which gives a
  // diagonal from one key.
  uint32_t buttons;
  const char* hostName;
  // Read by the help only when hostName is set, so the two are either both given or both null.
  const char* meaning;
};
// These keys are looked up before typing is considered, so a key listed here can no longer type on
// the C64 while no menu is shown.
constexpr TypistButton kTypistButtons[] = {
    {SDL_SCANCODE_F10, ButtonStart, "F10", "START: the menu"},
    {SDL_SCANCODE_F9, ButtonL, "F9", "L: fast-forward while held"},
    {SDL_SCANCODE_KP_8, ButtonUp, "Keypad 8 2 4 6", "joystick UP DOWN LEFT RIGHT (7 9 1 3 diagonal)"},
    {SDL_SCANCODE_KP_2, ButtonDown, nullptr, nullptr},
    {SDL_SCANCODE_KP_4, ButtonLeft, nullptr, nullptr},
    {SDL_SCANCODE_KP_6, ButtonRight, nullptr, nullptr},
    {SDL_SCANCODE_KP_7, ButtonUp | ButtonLeft, nullptr, nullptr},
    {SDL_SCANCODE_KP_9, ButtonUp | ButtonRight, nullptr, nullptr},
    {SDL_SCANCODE_KP_1, ButtonDown | ButtonLeft, nullptr, nullptr},
    {SDL_SCANCODE_KP_3, ButtonDown | ButtonRight, nullptr, nullptr},
    {SDL_SCANCODE_KP_0, ButtonA, "Keypad 0, 5, Enter", "A: fire"},
    {SDL_SCANCODE_KP_5, ButtonA, nullptr, nullptr},
    {SDL_SCANCODE_KP_ENTER, ButtonA, nullptr, nullptr},
    {SDL_SCANCODE_KP_DIVIDE, ButtonX, "Keypad / * -", "X Y B (their keys or directions)"},
    {SDL_SCANCODE_KP_MULTIPLY, ButtonY, nullptr, nullptr},
    {SDL_SCANCODE_KP_MINUS, ButtonB, nullptr, nullptr},
    {SDL_SCANCODE_KP_PLUS, ButtonR, "Keypad +", "R"},
};

// While a menu is shown, the keys a person reaches for first.
constexpr ButtonKey kMenuKeys[] = {
    {SDLK_UP, ButtonUp, "Cursor keys"},  {SDLK_DOWN, ButtonDown, nullptr},    {SDLK_LEFT, ButtonLeft, nullptr},
    {SDLK_RIGHT, ButtonRight, nullptr},  {SDLK_RETURN, ButtonA, "Return, Space"}, {SDLK_KP_ENTER, ButtonA, nullptr},
    {SDLK_SPACE, ButtonA, nullptr},      {SDLK_ESCAPE, ButtonB, "Escape, Backspace"},
    {SDLK_BACKSPACE, ButtonB, nullptr},  {SDLK_PAGEUP, ButtonL, "Page Up, Page Down"},
    {SDLK_PAGEDOWN, ButtonR, nullptr},   {SDLK_TAB, ButtonR, nullptr},
    {SDLK_F10, ButtonStart, nullptr},
};

// One host key and the C64 key it presses, used for both typing modes. Two host keys may share a
// code, as Backspace and Delete do.
struct C64Key {
  SDL_Keycode key;
  // F1 is 0x04 and F2 is 0x84, the same key with bit 7 set, since the C64 reaches F2 as SHIFT+F1.
  uint8_t code;  // C64KeyCode; bit 7: with right SHIFT
  const char* hostName;
  const char* c64Name;
};
// Typing by position: the host keyboard as the C64's, key by key; SHIFT
// works as on the C64 (Shift+2 types a quotation mark).
constexpr C64Key kPositionKeys[] = {
    {SDLK_a, 0x0A, "A-Z", "A-Z"}, {SDLK_b, 0x1C, nullptr, nullptr}, {SDLK_c, 0x14, nullptr, nullptr},
    {SDLK_d, 0x12, nullptr, nullptr}, {SDLK_e, 0x0E, nullptr, nullptr}, {SDLK_f, 0x15, nullptr, nullptr},
    {SDLK_g, 0x1A, nullptr, nullptr}, {SDLK_h, 0x1D, nullptr, nullptr}, {SDLK_i, 0x21, nullptr, nullptr},
    {SDLK_j, 0x22, nullptr, nullptr}, {SDLK_k, 0x25, nullptr, nullptr}, {SDLK_l, 0x2A, nullptr, nullptr},
    {SDLK_m, 0x24, nullptr, nullptr}, {SDLK_n, 0x27, nullptr, nullptr}, {SDLK_o, 0x26, nullptr, nullptr},
    {SDLK_p, 0x29, nullptr, nullptr}, {SDLK_q, 0x3E, nullptr, nullptr}, {SDLK_r, 0x11, nullptr, nullptr},
    {SDLK_s, 0x0D, nullptr, nullptr}, {SDLK_t, 0x16, nullptr, nullptr}, {SDLK_u, 0x1E, nullptr, nullptr},
    {SDLK_v, 0x1F, nullptr, nullptr}, {SDLK_w, 0x09, nullptr, nullptr}, {SDLK_x, 0x17, nullptr, nullptr},
    {SDLK_y, 0x19, nullptr, nullptr}, {SDLK_z, 0x0C, nullptr, nullptr},
    {SDLK_1, 0x38, "0-9", "0-9"}, {SDLK_2, 0x3B, nullptr, nullptr}, {SDLK_3, 0x08, nullptr, nullptr},
    {SDLK_4, 0x0B, nullptr, nullptr}, {SDLK_5, 0x10, nullptr, nullptr}, {SDLK_6, 0x13, nullptr, nullptr},
    {SDLK_7, 0x18, nullptr, nullptr}, {SDLK_8, 0x1B, nullptr, nullptr}, {SDLK_9, 0x20, nullptr, nullptr},
    {SDLK_0, 0x23, nullptr, nullptr},
    {SDLK_SPACE, 0x3C, "Space", "SPACE"}, {SDLK_RETURN, 0x01, "Return", "RETURN"},
    {SDLK_BACKSPACE, 0x00, "Backspace, Delete", "INST/DEL"}, {SDLK_DELETE, 0x00, nullptr, nullptr},
    {SDLK_HOME, 0x33, "Home", "CLR/HOME"}, {SDLK_ESCAPE, 0x3F, "Escape", "RUN/STOP"},
    {SDLK_LSHIFT, 0x0F, "Left Shift", "left SHIFT"}, {SDLK_RSHIFT, 0x34, "Right Shift", "right SHIFT"},
    {SDLK_LCTRL, 0x3A, "Ctrl, Tab", "CTRL"}, {SDLK_RCTRL, 0x3A, nullptr, nullptr},
    {SDLK_TAB, 0x3A, nullptr, nullptr}, {SDLK_LALT, 0x3D, "Left Alt", "Commodore key"},
    {SDLK_DOWN, 0x07, "Down, Up", "CRSR down, SHIFT+CRSR down"}, {SDLK_UP, 0x87, nullptr, nullptr},
    {SDLK_RIGHT, 0x02, "Right, Left", "CRSR right, SHIFT+CRSR right"}, {SDLK_LEFT, 0x82, nullptr, nullptr},
    {SDLK_F1, 0x04, "F1 F3 F5 F7", "F1 F3 F5 F7"}, {SDLK_F3, 0x05, nullptr, nullptr},
    {SDLK_F5, 0x06, nullptr, nullptr}, {SDLK_F7, 0x03, nullptr, nullptr},
    {SDLK_F2, 0x84, "F2 F4 F6 F8", "F2 F4 F6 F8 (SHIFT+F1...)"}, {SDLK_F4, 0x85, nullptr, nullptr},
    {SDLK_F6, 0x86, nullptr, nullptr}, {SDLK_F8, 0x83, nullptr, nullptr},
    {SDLK_MINUS, 0x2B, "- = ; , . /", "- = ; , . /"}, {SDLK_EQUALS, 0x35, nullptr, nullptr},
    {SDLK_SEMICOLON, 0x32, nullptr, nullptr}, {SDLK_COMMA, 0x2F, nullptr, nullptr},
    {SDLK_PERIOD, 0x2C, nullptr, nullptr}, {SDLK_SLASH, 0x37, nullptr, nullptr},
    {SDLK_QUOTE, 0x2D, "'", ":"}, {SDLK_LEFTBRACKET, 0x2E, "[", "@"}, {SDLK_RIGHTBRACKET, 0x31, "]", "*"},
    {SDLK_BACKSLASH, 0x30, "\\", "pound"}, {SDLK_BACKQUOTE, 0x39, "`", "left arrow"},
    {SDLK_INSERT, 0x28, "Insert", "+"}, {SDLK_PAGEDOWN, 0x36, "Page Down", "up arrow"},
};

// Typing by symbol: the keys that type no character, each the C64 key of
// the same meaning; the host's SHIFT goes with them.
constexpr C64Key kSymbolKeys[] = {
    {SDLK_RETURN, 0x01, "Return", "RETURN"},
    {SDLK_BACKSPACE, 0x00, "Backspace, Delete", "INST/DEL (with Shift: INST)"},
    {SDLK_DELETE, 0x00, nullptr, nullptr},
    {SDLK_INSERT, 0x80, "Insert", "INST"},
    {SDLK_HOME, 0x33, "Home", "CLR/HOME (with Shift: CLR)"},
    {SDLK_ESCAPE, 0x3F, "Escape", "RUN/STOP"},
    {SDLK_LCTRL, 0x3A, "Ctrl, Tab", "CTRL"},
    {SDLK_RCTRL, 0x3A, nullptr, nullptr},
    {SDLK_TAB, 0x3A, nullptr, nullptr},
    {SDLK_LALT, 0x3D, "Left Alt", "Commodore key"},
    {SDLK_DOWN, 0x07, "Cursor keys", "CRSR"},
    {SDLK_UP, 0x87, nullptr, nullptr},
    {SDLK_RIGHT, 0x02, nullptr, nullptr},
    {SDLK_LEFT, 0x82, nullptr, nullptr},
    {SDLK_F1, 0x04, "F1-F8", "F1-F8"},
    {SDLK_F3, 0x05, nullptr, nullptr},
    {SDLK_F5, 0x06, nullptr, nullptr},
    {SDLK_F7, 0x03, nullptr, nullptr},
    {SDLK_F2, 0x84, nullptr, nullptr},
    {SDLK_F4, 0x85, nullptr, nullptr},
    {SDLK_F6, 0x86, nullptr, nullptr},
    {SDLK_F8, 0x83, nullptr, nullptr},
};

// CTRL (0x3A) and the Commodore key (0x3D). TypeKey does not add SHIFT to these two, so holding
// the host's Shift leaves their codes as they are.
bool IsModifierCode(int code) { return code == 0x3A || code == 0x3D; }

// Pairs an SDL button with a console button. The table serves both the button-down event, which
// latches, and the polling in ControllerButtons, so the two agree.
struct ControllerButton {
  SDL_GameControllerButton button;
  uint32_t consoleButton;
};
constexpr ControllerButton kControllerButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, ButtonA},
    {SDL_CONTROLLER_BUTTON_B, ButtonB},
    {SDL_CONTROLLER_BUTTON_X, ButtonX},
    {SDL_CONTROLLER_BUTTON_Y, ButtonY},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, ButtonL},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, ButtonR},
    {SDL_CONTROLLER_BUTTON_START, ButtonStart},
    {SDL_CONTROLLER_BUTTON_BACK, ButtonSelect},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, ButtonUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, ButtonDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, ButtonLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, ButtonRight},
};
// Stick travel (of 32767) that counts as a direction, like the circle pad.
constexpr int kStickThreshold = 16000;
// Triggers are analogue axes in SDL; from this travel on they count as the shoulder buttons L and
// R.
constexpr int kTriggerThreshold = 16000;

// Height of both screens stacked, in console pixels. Window size, minimum size and layout are all
// derived from it.
constexpr int kWindowRows = Console::kScreenHeight * 2;

// Finds the button for a key in whichever table the caller passes; the array length is deduced, so
// tables of different sizes share this code.
template <size_t N>
uint32_t ButtonForKey(const ButtonKey (&table)[N], SDL_Keycode key) {
  for (const ButtonKey& entry : table) {
    if (entry.key == key) return entry.button;
  }
  // No button has the value 0, so callers can merge the result into a mask unchecked or test it
  // for "not in the table".
  return 0;
}

// Looks up by scancode, the physical key, unlike the other tables, and may return two buttons at
// once.
uint32_t TypistButtons(SDL_Scancode scancode) {
  for (const TypistButton& entry : kTypistButtons) {
    if (entry.scancode == scancode) return entry.buttons;
  }
  return 0;
}

template <size_t N>
int C64CodeForKey(const C64Key (&table)[N], SDL_Keycode key) {
  for (const C64Key& entry : table) {
    if (entry.key == key) return entry.code;
  }
  // The miss value is -1 and not 0, because 0x00 is a real code: INST/DEL.
  return -1;
}

const char* KeyboardName(HostKeyboard keyboard) {
  switch (keyboard) {
    case HostKeyboard::Symbols: return "the keyboard types on the C64 by symbol";
    case HostKeyboard::Positions: return "the keyboard types on the C64 by key position";
    case HostKeyboard::Buttons: return "the keyboard is the joystick and the console's buttons";
  }
  return "";
}

// The code points of a UTF-8 text (malformed bytes are skipped).
std::vector<uint32_t> CodePoints(const char* text) {
  // Bytes are read as unsigned so that the masks and shifts work on values from 0 to 255 whether
  // or not char is signed.
  std::vector<uint32_t> points;
  for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0;) {
    // The lead byte gives the sequence length; 0 marks a byte that cannot start a character, such
    // as a stray continuation byte.
    const int length = *p < 0x80 ? 1 : (*p & 0xE0) == 0xC0 ? 2 : (*p & 0xF0) == 0xE0 ? 3 : (*p & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0) {
      ++p;
      continue;
    }
    // Keeps the payload bits of the lead byte. For C3 A9 the length is 2, the mask 0x7F >> 2 is
    // 0x1F, and C3 leaves 3; the next byte adds its low six bits, 3 << 6 | 0x29 = 0xE9.
    uint32_t point = length == 1 ? *p : *p & (0x7F >> length);
    int i = 1;
    // The terminating zero is not a continuation byte, so a sequence cut short stops here and
    // never reads past the end of the text.
    for (; i < length && (p[i] & 0xC0) == 0x80; ++i) point = point << 6 | (p[i] & 0x3F);
    if (i == length) points.push_back(point);
    // i is at least 1, so the loop moves on even after a broken sequence, and the byte that broke
    // it is looked at again as a possible start.
    p += i;
  }
  return points;
}

const char* ConsoleButtonName(uint32_t button) {
  for (const ButtonName& entry : kButtonNames) {
    if (entry.button == button) return entry.name;
  }
  // For a value that is not exactly one entry of kButtonNames, such as a mask of two buttons.
  return "?";
}

// A rotated BGR screen as plain RGB rows.
void Unrotate(const uint8_t* screen, int width, std::vector<uint8_t>& rows) {
  // Three bytes for each pixel with no padding, which is why Present passes width * 3 as the row
  // pitch. The caller's vector is reused, so its size follows the screen converted last.
  rows.resize(static_cast<size_t>(width) * Console::kScreenHeight * 3);
  uint8_t* out = rows.data();
  for (int y = 0; y < Console::kScreenHeight; ++y) {
    for (int x = 0; x < width; ++x) {
      // The screen memory is not stored row by row, so each pixel is found through ScreenOffset,
      // while the output is filled strictly left to right and top to bottom.
      const uint8_t* pixel = screen + ScreenOffset(x, y);
      *out++ = pixel[2];
      *out++ = pixel[1];
      *out++ = pixel[0];
    }
  }
}

}  // namespace

// Builds the text from the same tables that handle the keys, so a new table row with a hostName
// shows up here by itself. No SDL call is made, which lets RunDesktop print it before any window
// exists.
std::string DesktopControlsHelp() {
  std::string text;
  char line[128];
  // Appends one aligned row: the key padded to 22 columns, then its meaning. All rows share one
  // buffer, and snprintf cuts a row that would exceed 127 characters, losing its line end too.
  const auto row = [&](const char* host, const char* meaning) {
    std::snprintf(line, sizeof line, "  %-22s %s\n", host, meaning);
    text += line;
  };
  text += "The host keyboard types on the C64 (--keyboard symbols, the default): each key\n"
          "types the character printed on it (Shift+' types \", Shift+= types +); letters\n"
          "are C64 letters, with Shift the shifted ones. Keys without a character:\n";
  for (const C64Key& entry : kSymbolKeys) {
    if (entry.hostName != nullptr) row(entry.hostName, entry.c64Name);
  }
  row("Page Up", "RESTORE (with Escape held: RUN/STOP+RESTORE)");
  text += "While typing, the console's buttons are on keys a typist does not use:\n";
  for (const TypistButton& entry : kTypistButtons) {
    if (entry.hostName != nullptr) row(entry.hostName, entry.meaning);
  }
  std::snprintf(line, sizeof line,
                "  %-22s switch: typing by symbol, by key position, joystick and buttons\n",
                kKeyboardModeKeyName);
  text += line;
  text += "\nTyping by key position (--keyboard positions): the host keys press the C64 keys\n"
          "in their place; SHIFT works as on the C64 (Shift+2 types \"):\n";
  for (const C64Key& entry : kPositionKeys) {
    if (entry.hostName != nullptr) row(entry.hostName, entry.c64Name);
  }
  text += "\nJoystick and buttons (--keyboard buttons):\n";
  for (const ButtonKey& entry : kButtonKeys) {
    if (entry.hostName == nullptr) continue;
    // The Up entry speaks for all four cursor keys, so it gets a text for the group instead of the
    // name of one button.
    if (entry.button == ButtonUp) {
      row(entry.hostName, "UP DOWN LEFT RIGHT (joystick)");
    } else {
      std::string meaning = ConsoleButtonName(entry.button);
      if (entry.button == ButtonA) meaning += " (fire)";
      if (entry.button == ButtonL) meaning += " (fast-forward while held)";
      row(entry.hostName, meaning.c_str());
    }
  }
  text += "\nIn the menus (typing modes):\n";
  for (const ButtonKey& entry : kMenuKeys) {
    if (entry.hostName == nullptr) continue;
    // Anything other than UP, A or B falls to the tab text, so a new named menu key with another
    // button needs its own case here.
    const char* meaning = entry.button == ButtonUp ? "move"
                          : entry.button == ButtonA ? "A: choose"
                          : entry.button == ButtonB ? "B: back"
                                                    : "L R: previous and next tab";
    row(entry.hostName, meaning);
  }
  text += "\nGame controllers: A B X Y, shoulders L R (triggers too), Start START, Back SELECT,\n"
          "  D-pad and left stick UP DOWN LEFT RIGHT.\n"
          "Mouse: the pen; click the keys of the keyboard on the lower screen.\n"
          "Closing the window ends the program (nothing is saved).\n";
  return text;
}

// --- sound -----------------------------------------------------------------

void SdlAudio::ReportSilence(const char* what) {
  // SDL_GetError holds the latest failure, so this has to be called straight after the call that
  // failed. The flag limits the message to one.
  if (!failed_) std::fprintf(stderr, "kolvo: no sound (%s: %s); running silent\n", what, SDL_GetError());
  failed_ = true;
}

// Can be called repeatedly: an open device is kept, and after one failure it answers false at once
// without trying the driver again. A device shut by Close can be opened anew, as closing does not
// count as failure.
bool SdlAudio::Open() {
  if (device_ != 0) return true;
  if (failed_) return false;
  if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    ReportSilence("no audio driver");
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = kSampleRate;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  // The device pulls in pieces much smaller than the queue.
  want.samples = 512;
  SDL_AudioSpec have{};
  // The 0 for allowed changes makes SDL convert when the hardware differs, so the queue takes mono
  // 16-bit samples at kSampleRate whatever the device uses.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    ReportSilence("no audio device");
    return false;
  }
  // SDL opens devices paused; without this the queue would never drain and IsDone would stop
  // reporting room.
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlAudio::Close() {
  if (device_ == 0) return;
  // Drops sound still waiting, so that closing cuts it off at once.
  SDL_ClearQueuedAudio(device_);
  SDL_CloseAudioDevice(device_);
  device_ = 0;
}

// Either buffer may be filled again while the queue is below its depth:
// the device has copied what was queued.
bool SdlAudio::IsDone(int) {
  if (device_ == 0) return false;
  // The queue size is in bytes and the depth in samples, hence the factor of two bytes a sample.
  // With no device the answer is false, so no buffer is reported free.
  return SDL_GetQueuedAudioSize(device_) < static_cast<uint32_t>(kQueuedSamples) * sizeof(int16_t);
}

void SdlAudio::Queue(int, const int16_t* samples, int count) {
  if (device_ == 0 || count <= 0) return;
  // A longer buffer is cut to kBufferSamples and the rest is dropped. The buffer index is ignored,
  // since SDL keeps one queue.
  if (count > kBufferSamples) count = kBufferSamples;
  SDL_QueueAudio(device_, samples, static_cast<uint32_t>(count) * sizeof(int16_t));
}

// --- window and input ------------------------------------------------------

SdlConsole::SdlConsole(CardRoot card)
    : card_(std::move(card)),
      top_{std::vector<uint8_t>(kTopBytes, 0), std::vector<uint8_t>(kTopBytes, 0)},
      bottom_(kBottomBytes, 0) {}

// Builds the console step by step and returns null with a message in error when a needed step
// fails. From the point where the object exists, an early return destroys it, and its destructor
// releases just what was made so far. Missing controllers or sound do not count as failure.
std::unique_ptr<SdlConsole> SdlConsole::Create(CardRoot card, int scale, HostKeyboard keyboard,
                                               std::string& error) {
  // Without a display SDL would fall back to an invisible window; unless a
  // driver is asked for by name, no display means no window.
  const bool driverChosen = std::getenv("SDL_VIDEODRIVER") != nullptr;
  if (!driverChosen && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    error = "cannot open a window: no display (neither DISPLAY nor WAYLAND_DISPLAY is set)";
    return nullptr;
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  // Asks which driver SDL really took, because a display variable may be set while nothing answers
  // there.
  const std::string driver = SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  if (!driverChosen && (driver == "offscreen" || driver == "dummy")) {
    // No SdlConsole exists yet whose destructor would shut SDL down, so it is done by hand.
    SDL_Quit();
    error = "cannot open a window: no display could be reached";
    return nullptr;
  }
  // Made only after SDL_Init has succeeded, because the destructor calls SDL_Quit.
  std::unique_ptr<SdlConsole> console(new SdlConsole(std::move(card)));
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "kolvo: game controllers unavailable: %s\n", SDL_GetError());
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // A scale of 0 or less becomes 1 and anything above 8 becomes 8.
  scale = std::clamp(scale, 1, 8);
  console->window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kTopWidth * scale,
                                      kWindowRows * scale, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (console->window_ == nullptr) {
    // The message is copied before the return, since destroying the console makes further SDL
    // calls that may replace SDL's error text.
    error = std::string("cannot open a window: ") + SDL_GetError();
    return nullptr;
  }
  SDL_SetWindowMinimumSize(console->window_, kTopWidth / 2, kWindowRows / 2);
  // No vertical-blank wait: the machine paces itself to 50 frames a second.
  console->renderer_ = SDL_CreateRenderer(console->window_, -1, 0);
  // Second try with the software renderer, for hosts where no renderer could be made by the
  // default choice.
  if (console->renderer_ == nullptr) console->renderer_ = SDL_CreateRenderer(console->window_, -1, SDL_RENDERER_SOFTWARE);
  if (console->renderer_ != nullptr) {
    console->topTexture_ = SDL_CreateTexture(console->renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                             kTopWidth, kScreenHeight);
    console->bottomTexture_ = SDL_CreateTexture(console->renderer_, SDL_PIXELFORMAT_RGB24,
                                                SDL_TEXTUREACCESS_STREAMING, kBottomWidth, kScreenHeight);
  }
  // Textures stay null when there is no renderer, so this one test covers every drawing failure.
  // After it the rest of the class uses renderer and textures without checking.
  if (console->renderer_ == nullptr || console->topTexture_ == nullptr || console->bottomTexture_ == nullptr) {
    error = std::string("cannot draw into the window: ") + SDL_GetError();
    return nullptr;
  }
  console->keyboard_ = keyboard;
  SDL_SetWindowTitle(console->window_, (std::string(kTitle) + " - " + KeyboardName(keyboard)).c_str());
  console->notices_.push_back(std::string(KeyboardName(keyboard)) + "; F10: menu, " + kKeyboardModeKeyName +
                              ": keyboard mode");
  // Typing by symbol depends on SDL_TEXTINPUT events, which SDL sends only while text input is on.
  SDL_StartTextInput();
  console->counterFrequency_ = SDL_GetPerformanceFrequency();
  // Tick divides by this value, so it must not be 0.
  if (console->counterFrequency_ == 0) console->counterFrequency_ = 1;
  // A host without any sound is told once, at start; the channel then
  // stays silent.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) console->audio_.Open();
  // Needs the window, the renderer and both textures, and sets the rectangles and scale that
  // Present and the pen use, so it comes last.
  console->UpdateLayout();
  return console;
}

// Releases in reverse order of dependence: textures before their renderer, the renderer before its
// window, and SDL itself last. The null checks let it run on a console that Create gave up
// halfway.
SdlConsole::~SdlConsole() {
  audio_.Close();
  for (SDL_GameController* controller : controllers_) SDL_GameControllerClose(controller);
  if (topTexture_ != nullptr) SDL_DestroyTexture(topTexture_);
  if (bottomTexture_ != nullptr) SDL_DestroyTexture(bottomTexture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();
}

// Converts the host counter to machine ticks. Whole seconds and the remainder are scaled apart,
// because counter * kTicksPerSecond in one product could overflow 64 bits on a host that has been
// up for long. With a frequency of 1000 and a counter of 2500 this is 2 seconds of ticks plus 500
// * kTicksPerSecond / 1000, half a second more.
uint64_t SdlConsole::Tick() {
  const uint64_t counter = SDL_GetPerformanceCounter();
  return (counter / counterFrequency_) * kTicksPerSecond +
         (counter % counterFrequency_) * kTicksPerSecond / counterFrequency_;
}

void SdlConsole::UpdateLayout() {
  int width = 0, height = 0;
  // A window without a usable size keeps the previous layout, so scale_ is never set to 0 from
  // here.
  if (SDL_GetRendererOutputSize(renderer_, &width, &height) != 0 || width <= 0 || height <= 0) return;
  // The screens fill the window as far as their shape allows, centred.
  // Whole multiples keep every C64 pixel the same size; between them the
  // pixels are smoothed rather than some drawn wider than others.
  scale_ = std::min(static_cast<float>(width) / kTopWidth, static_cast<float>(height) / kWindowRows);
  // A scale of 2.004 counts as 2 and is drawn with sharp pixels, while 2.3 is smoothed. Below 1
  // nothing counts as whole, as shrinking has to merge pixels.
  const bool whole = std::fabs(scale_ - std::round(scale_)) < 0.01f && scale_ >= 1;
  if (whole) scale_ = std::round(scale_);
  const SDL_ScaleMode mode = whole ? SDL_ScaleModeNearest : SDL_ScaleModeLinear;
  SDL_SetTextureScaleMode(topTexture_, mode);
  SDL_SetTextureScaleMode(bottomTexture_, mode);
  const int pictureWidth = static_cast<int>(kTopWidth * scale_);
  const int pictureHeight = static_cast<int>(kWindowRows * scale_);
  const int left = (width - pictureWidth) / 2;
  const int top = (height - pictureHeight) / 2;
  topRect_ = {left, top, pictureWidth, static_cast<int>(kScreenHeight * scale_)};
  // The narrower lower screen is centred under the upper one and starts exactly where that one
  // ends. WindowToBottomScreen inverts this rectangle, so pen and picture stay aligned.
  bottomRect_ = {left + static_cast<int>((kTopWidth - kBottomWidth) / 2 * scale_), top + topRect_.h,
                 static_cast<int>(kBottomWidth * scale_), static_cast<int>(kScreenHeight * scale_)};
}

void SdlConsole::Present() {
  // back_ is the buffer being drawn, so the other one is the finished picture. The bottom screen
  // has one buffer and is shown as it stands.
  Unrotate(top_[back_ ^ 1].data(), kTopWidth, rows_);
  SDL_UpdateTexture(topTexture_, nullptr, rows_.data(), kTopWidth * 3);
  // rows_ is shared scratch space; the upper screen must be uploaded before it is overwritten
  // here.
  Unrotate(bottom_.data(), kBottomWidth, rows_);
  SDL_UpdateTexture(bottomTexture_, nullptr, rows_.data(), kBottomWidth * 3);
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, topTexture_, nullptr, &topRect_);
  SDL_RenderCopy(renderer_, bottomTexture_, nullptr, &bottomRect_);
  SDL_RenderPresent(renderer_);
}

void SdlConsole::SwapBuffers() {
  // The flip comes first, so that Present shows the buffer just completed.
  back_ ^= 1;
  Present();
}

// Turns a window position into a lower-screen pixel and returns whether it lay inside before any
// clamping. Without clamp, x and y are still written for a point outside, so the result decides
// whether they count.
bool SdlConsole::WindowToBottomScreen(int windowX, int windowY, int& x, int& y, bool clamp) const {
  int windowWidth = 0, windowHeight = 0, outputWidth = 0, outputHeight = 0;
  SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
  SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight);
  if (windowWidth <= 0 || windowHeight <= 0 || scale_ <= 0) return false;
  // Window points to output pixels (they differ on high-density displays).
  const float px = static_cast<float>(windowX) * outputWidth / windowWidth;
  const float py = static_cast<float>(windowY) * outputHeight / windowHeight;
  // Rounds down rather than towards zero: with the screen at 100 and a scale of 2, position 99
  // gives -0.5 and so -1, outside, where a plain cast would give 0, inside.
  x = static_cast<int>(std::floor((px - bottomRect_.x) / scale_));
  y = static_cast<int>(std::floor((py - bottomRect_.y) / scale_));
  const bool inside = x >= 0 && x < kBottomWidth && y >= 0 && y < kScreenHeight;
  if (clamp) {
    x = std::clamp(x, 0, kBottomWidth - 1);
    y = std::clamp(y, 0, kScreenHeight - 1);
  }
  return inside;
}

// Forgets held buttons, typed keys and the key waiting for its text. They have to go together:
// with typedBy_ emptied, a later key-up finds no entry and releases nothing. Latched presses stay
// and are still reported by the next scan.
void SdlConsole::LetGoOfKeys() {
  keyButtons_ = 0;
  typed_.Clear();
  typedBy_.clear();
  awaitingText_ = SDL_SCANCODE_UNKNOWN;
}

void SdlConsole::SwitchKeyboard(HostKeyboard next) {
  keyboard_ = next;
  // Nothing stays held across the switch.
  LetGoOfKeys();
  SDL_SetWindowTitle(window_, (std::string(kTitle) + " - " + KeyboardName(keyboard_)).c_str());
  notices_.push_back(std::string(KeyboardName(keyboard_)) + " (" + kKeyboardModeKeyName + ": switch)");
}

void SdlConsole::SetPaused(bool paused) {
  // A repeated call with the same state must not drop the keys being held.
  if (paused == paused_) return;
  paused_ = paused;
  // A key held as the menu opens or closes changes its meaning: let go.
  LetGoOfKeys();
}

// Sends a key to the meaning it has now: the mode key first, then the buttons table, the menu
// table while paused, or the typist's buttons with typing as the fallback. Keys in no button table
// have the value 0 and change nothing.
void SdlConsole::HandleKey(const SDL_KeyboardEvent& key) {
  const bool down = key.type == SDL_KEYDOWN;
  if (key.keysym.sym == kKeyboardModeKey) {
    // Auto-repeat is ignored, or holding the key would run through the modes.
    if (down && key.repeat == 0) {
      SwitchKeyboard(keyboard_ == HostKeyboard::Symbols     ? HostKeyboard::Positions
                     : keyboard_ == HostKeyboard::Positions ? HostKeyboard::Buttons
                                                            : HostKeyboard::Symbols);
    }
    return;
  }
  uint32_t button = 0;
  if (keyboard_ == HostKeyboard::Buttons) {
    button = ButtonForKey(kButtonKeys, key.keysym.sym);
  } else if (paused_) {
    button = ButtonForKey(kMenuKeys, key.keysym.sym);
  } else {
    button = TypistButtons(key.keysym.scancode);
    if (button == 0) {
      TypeKey(key, down);
      return;
    }
  }
  if (down) {
    keyButtons_ |= button;
    // Kept until the next scan even if the key goes up before it, while keyButtons_ follows the
    // key itself.
    latchedButtons_ |= button;
  } else {
    keyButtons_ &= ~button;
  }
}

// A key that types: its C64 key goes into the queue as it goes down and up.
// By symbol, a key that makes a character is pressed once its text event
// says which character. The C64 repeats keys itself.
void SdlConsole::TypeKey(const SDL_KeyboardEvent& key, bool down) {
  const SDL_Scancode scancode = key.keysym.scancode;
  if (!down) {
    if (awaitingText_ == scancode) awaitingText_ = SDL_SCANCODE_UNKNOWN;
    // Releases the code stored at the press and does not look it up again, because Shift may have
    // changed since: Shift+Backspace pressed one code, and letting go of Shift first must not
    // release another.
    const auto held = typedBy_.find(scancode);
    if (held != typedBy_.end()) {
      typed_.Release(held->second);
      typedBy_.erase(held);
    }
    return;
  }
  if (key.repeat != 0) {
    // The text event that follows a repeated key-down is to be dropped by HandleText, as the C64
    // key is already down.
    ignoreText_ = true;
    return;
  }
  ignoreText_ = false;
  if (key.keysym.sym == kRestoreKey) {
    // RESTORE is queued as a single event and gets no entry in typedBy_, so its key-up does
    // nothing.
    typed_.PressRestore();
    return;
  }
  int code = -1;
  if (keyboard_ == HostKeyboard::Positions) {
    code = C64CodeForKey(kPositionKeys, key.keysym.sym);
  } else {
    const SDL_Keymod mods = SDL_GetModState();
    code = C64CodeForKey(kSymbolKeys, key.keysym.sym);
    // Shift+Backspace becomes the shifted INST/DEL, which is INST. For codes that carry bit 7
    // already, such as cursor up, 0x87, the shift is there from the table.
    if (code >= 0 && !IsModifierCode(code) && (mods & KMOD_SHIFT)) code |= kWithShift;
    // Only the left Alt counts, as it is the Commodore key here; the right one is left free for
    // layouts that type characters with it.
    if (code < 0 && (mods & (KMOD_CTRL | KMOD_LALT)) != 0) {
      // With CTRL or the Commodore key held no text comes: the letter and
      // digit keys press their C64 keys (CTRL+9 is reverse on, C=+1 a colour).
      const SDL_Keycode sym = key.keysym.sym;
      // SDL's key values for letters and digits are their ASCII codes, so the ranges can be
      // compared directly and the value passed on as a character.
      if ((sym >= SDLK_a && sym <= SDLK_z) || (sym >= SDLK_0 && sym <= SDLK_9)) {
        code = C64KeyForCharacter(static_cast<uint32_t>(sym));
        if (mods & KMOD_SHIFT) code |= kWithShift;
      }
    }
    if (code < 0) {
      // The press is completed in HandleText. Only the latest key waits: Shift alone also ends up
      // here, brings no text, and is replaced by the next key-down.
      awaitingText_ = scancode;
      return;
    }
  }
  // A key already down must not be pressed twice, because one key-up releases just one code.
  if (code < 0 || typedBy_.count(scancode) != 0) return;
  typed_.Press(code);
  typedBy_[scancode] = code;
}

// Completes what TypeKey began by turning the text into C64 keys. The first character that has a
// key belongs to the waiting host key and is held with it; further characters, or text without a
// waiting key, are tapped.
void SdlConsole::HandleText(const char* text) {
  if (keyboard_ != HostKeyboard::Symbols || paused_) return;
  // Works for one event only: the flag was set by a repeated key-down, and the next repeat sets it
  // again.
  if (ignoreText_) {
    ignoreText_ = false;
    return;
  }
  const bool shift = (SDL_GetModState() & KMOD_SHIFT) != 0;
  for (uint32_t point : CodePoints(text)) {
    // A letter is the C64's letter key, shifted with the host's Shift
    // (Caps Lock would otherwise turn plain typing into graphics).
    const bool letter = (point >= 'a' && point <= 'z') || (point >= 'A' && point <= 'Z');
    // Setting bit 0x20 makes a capital small, 'A' (0x41) to 'a' (0x61), so Caps Lock has no effect
    // and only the Shift test below adds SHIFT.
    int code = C64KeyForCharacter(letter ? (point | 0x20) : point);
    if (code >= 0 && letter && shift) code |= kWithShift;
    if (code < 0) {
      notices_.push_back(std::string("no C64 key types ") + text);
      continue;
    }
    if (awaitingText_ != SDL_SCANCODE_UNKNOWN && typedBy_.count(awaitingText_) == 0) {
      // Held for as long as its key is.
      typed_.Press(code);
      typedBy_[awaitingText_] = code;
      // Cleared so that a second character of the same text is tapped and does not take over the
      // key's entry.
      awaitingText_ = SDL_SCANCODE_UNKNOWN;
    } else {
      typed_.Tap(code);
    }
  }
}

// Hands out one message for each call, oldest first, and leaves text untouched when there is none.
bool SdlConsole::TakeNotice(std::string& text) {
  if (notices_.empty()) return false;
  text = std::move(notices_.front());
  notices_.pop_front();
  return true;
}

void SdlConsole::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      quit_ = true;
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      HandleKey(event.key);
      break;
    case SDL_TEXTINPUT:
      HandleText(event.text.text);
      break;
    case SDL_CONTROLLERDEVICEADDED:
      // On arrival SDL gives a device index, which is what opening needs; a device that cannot be
      // opened is left out.
      if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) {
        controllers_.push_back(controller);
      }
      break;
    case SDL_CONTROLLERDEVICEREMOVED:
      for (auto it = controllers_.begin(); it != controllers_.end(); ++it) {
        // On removal the same field holds an instance id instead, so it is compared with the id of
        // each open controller.
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(*it)) == event.cdevice.which) {
          SDL_GameControllerClose(*it);
          controllers_.erase(it);
          // Erasing invalidates the iterator, so the loop has to end here.
          break;
        }
      }
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      for (const ControllerButton& entry : kControllerButtons) {
        // Only the latch is set, to catch a press that ends before the scan; whether a button is
        // still held is polled in ControllerButtons.
        if (entry.button == event.cbutton.button) latchedButtons_ |= entry.consoleButton;
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (event.button.button == SDL_BUTTON_LEFT && WindowToBottomScreen(event.button.x, event.button.y, penX_, penY_, false)) {
        penDown_ = true;
        // Like the button latch: a click that is over before the next scan still shows as one
        // touch.
        penLatched_ = true;
      }
      break;
    case SDL_MOUSEMOTION:
      // The pen slides over the screen; it cannot leave it while down.
      if (penDown_) WindowToBottomScreen(event.motion.x, event.motion.y, penX_, penY_, true);
      break;
    case SDL_MOUSEBUTTONUP:
      // Counts wherever the mouse is, so the pen also lifts when the button is let go outside the
      // screen.
      if (event.button.button == SDL_BUTTON_LEFT) penDown_ = false;
      break;
    case SDL_DROPFILE:
      // Started as if chosen in the browser, at the front end's next step.
      if (event.drop.file != nullptr) {
        dropped_.emplace_back(event.drop.file);
        // The event owns a string allocated by SDL, which the receiver has to free once the path
        // has been kept.
        SDL_free(event.drop.file);
      }
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED || event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        // The layout comes before the drawing, so that the picture already fits the new size.
        UpdateLayout();
        Present();
      } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Its key-up events go elsewhere: nothing may stay held.
        LetGoOfKeys();
      }
      break;
    default:
      break;
  }
}

// Merges all connected controllers into one mask, so any of them can play. The axes are tested
// separately: a stick at x -20000, y 18000 holds LEFT and DOWN, while x -20000, y 5000 holds LEFT
// alone.
uint32_t SdlConsole::ControllerButtons() const {
  uint32_t held = 0;
  for (SDL_GameController* controller : controllers_) {
    for (const ControllerButton& entry : kControllerButtons) {
      if (SDL_GameControllerGetButton(controller, entry.button)) held |= entry.consoleButton;
    }
    const int x = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTX);
    const int y = SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_LEFTY);
    if (x <= -kStickThreshold) held |= ButtonLeft;
    if (x >= kStickThreshold) held |= ButtonRight;
    if (y <= -kStickThreshold) held |= ButtonUp;
    if (y >= kStickThreshold) held |= ButtonDown;
    if (SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERLEFT) >= kTriggerThreshold) held |= ButtonL;
    if (SDL_GameControllerGetAxis(controller, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) >= kTriggerThreshold) held |= ButtonR;
  }
  return held;
}

// Presses shorter than one frame (a quick click, a typed key) still count as
// held for one scan, so that nothing the user does is lost.
ConsoleInput SdlConsole::ScanInput() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) HandleEvent(event);
  ConsoleInput input;
  // The controllers are polled after the event loop, so devices added or removed in this scan are
  // already accounted for.
  input.held = keyButtons_ | latchedButtons_ | ControllerButtons();
  // Buttons that are new since the last scan: with A held before and A and B held now, only B is
  // pressed.
  input.pressed = input.held & ~previous_.held;
  input.touching = penDown_ || penLatched_;
  // The latch also marks a new touch when the pen was down in the last scan, so lifting and
  // clicking again between two scans is not taken for one long touch.
  input.touchBegan = input.touching && (!previous_.touching || penLatched_);
  input.touchX = penX_;
  input.touchY = penY_;
  // One scan a frame while the machine runs: the typed keys move on.
  if (!paused_ && keyboard_ != HostKeyboard::Buttons) {
    // Advance goes before Held, so the keys reported are those of the step just taken. While
    // paused or in the buttons mode the queue stands still.
    input.restore = typed_.Advance();
    input.hostKeys = typed_.Held();
  }
  // Latches are cleared only after being read into input; earlier, the short presses they keep
  // would be lost.
  latchedButtons_ = 0;
  penLatched_ = false;
  previous_ = input;
  return input;
}

// Returns one file for each call in the order they were dropped; false means none is waiting and
// hostPath is unchanged.
bool SdlConsole::TakeDroppedFile(std::string& hostPath) {
  if (dropped_.empty()) return false;
  hostPath = std::move(dropped_.front());
  dropped_.erase(dropped_.begin());
  return true;
}

// Sleeps up to 10 ms but wakes as soon as an event arrives. With a null pointer SDL leaves that
// event in its queue, so the next ScanInput still gets it.
void SdlConsole::Idle() { SDL_WaitEventTimeout(nullptr, 10); }

}  // namespace kolvo
