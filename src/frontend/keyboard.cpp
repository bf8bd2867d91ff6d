#include "frontend/keyboard.h"

#include <cstring>

#include "settings/settings.h"

namespace kolvo {

// The pound key's name is PETSCII $5C, the code the C64 itself uses for "£".
// RESTORE keeps RUN/STOP's code in the table, but no poll presses it: the
// key is wired to the processor's NMI line, not to the matrix.
const std::array<KeyDefinition, kKeyCount> KeyLayout = {{
    {"<-", 16, 152, 15, 0x39},       {"1", 32, 152, 15, 0x38},       {"2", 48, 152, 15, 0x3B},
    {"3", 64, 152, 15, 0x08},        {"4", 80, 152, 15, 0x0B},       {"5", 96, 152, 15, 0x10},
    {"6", 112, 152, 15, 0x13},       {"7", 128, 152, 15, 0x18},      {"8", 144, 152, 15, 0x1B},
    {"9", 160, 152, 15, 0x20},       {"0", 176, 152, 15, 0x23},      {"+", 192, 152, 15, 0x28},
    {"-", 208, 152, 15, 0x2B},       {"\x5C", 224, 152, 15, 0x30},   {"CLR/HOM", 240, 152, 15, 0x33},
    {"INS/DEL", 256, 152, 15, 0x00}, {"CTRL", 16, 168, 23, 0x3A},    {"Q", 40, 168, 15, 0x3E},
    {"W", 56, 168, 15, 0x09},        {"E", 72, 168, 15, 0x0E},       {"R", 88, 168, 15, 0x11},
    {"T", 104, 168, 15, 0x16},       {"Y", 120, 168, 15, 0x19},      {"U", 136, 168, 15, 0x1E},
    {"I", 152, 168, 15, 0x21},       {"O", 168, 168, 15, 0x26},      {"P", 184, 168, 15, 0x29},
    {"@", 200, 168, 15, 0x2E},       {"*", 216, 168, 15, 0x31},      {"^", 232, 168, 15, 0x36},
    {"REST", 248, 168, 23, 0x3F},    {"RUN/STP", 16, 184, 15, 0x3F}, {"SHF LCK", 32, 184, 15, 0x0F},
    {"A", 48, 184, 15, 0x0A},        {"S", 64, 184, 15, 0x0D},       {"D", 80, 184, 15, 0x12},
    {"F", 96, 184, 15, 0x15},        {"G", 112, 184, 15, 0x1A},      {"H", 128, 184, 15, 0x1D},
    {"J", 144, 184, 15, 0x22},       {"K", 160, 184, 15, 0x25},      {"L", 176, 184, 15, 0x2A},
    {":", 192, 184, 15, 0x2D},       {";", 208, 184, 15, 0x32},      {"=", 224, 184, 15, 0x35},
    {"RETURN", 240, 184, 31, 0x01},  {"C=", 16, 200, 15, 0x3D},      {"L SHIFT", 32, 200, 23, 0x0F},
    {"Z", 56, 200, 15, 0x0C},        {"X", 72, 200, 15, 0x17},       {"C", 88, 200, 15, 0x14},
    {"V", 104, 200, 15, 0x1F},       {"B", 120, 200, 15, 0x1C},      {"N", 136, 200, 15, 0x27},
    {"M", 152, 200, 15, 0x24},       {",", 168, 200, 15, 0x2F},      {".", 184, 200, 15, 0x2C},
    {"/", 200, 200, 15, 0x37},       {"R SHIFT", 216, 200, 23, 0x34}, {"UP/DN", 240, 200, 15, 0x07},
    {"LF/RT", 256, 200, 15, 0x02},   {"SPACE", 64, 216, 143, 0x3C},  {"F1", 280, 152, 23, 0x04},
    {"F3", 280, 168, 23, 0x05},      {"F5", 280, 184, 23, 0x06},     {"F7", 280, 200, 23, 0x03},
}};

const std::array<const char*, kKeyNameCount> KeyNames = {
    "<-",    "1",     "2",       "3",       "4",    "5",    "6",    "7",       "8",       "9",
    "0",     "+",     "-",       "\x5C",    "CLR/HOM", "INS/DEL", "CTRL", "Q",  "W",       "E",
    "R",     "T",     "Y",       "U",       "I",    "O",    "P",    "@",       "*",       "^",
    "REST",  "RUN/STP", "SHF LCK", "A",     "S",    "D",    "F",    "G",       "H",       "J",
    "K",     "L",     ":",       ";",       "=",    "RETURN", "C=", "L SHIFT", "Z",       "X",
    "C",     "V",     "B",       "N",       "M",    ",",    ".",    "/",       "R SHIFT", "UP/DN",
    "LF/RT", "SPACE", "F1",      "F3",      "F5",   "F7",   "Joy Up", "Joy Down", "Joy Left", "Joy Right",
};

namespace {

constexpr Rgb kUpperHalf{0, 120, 215};
constexpr Rgb kLowerHalf{172, 157, 128};
constexpr Rgb kTopLine{78, 71, 58};
constexpr Rgb kGrooveDark{144, 126, 96};
constexpr Rgb kGrooveLight{196, 184, 164};
constexpr Rgb kOutline{15, 7, 1};
constexpr Rgb kWhite{255, 255, 255};

struct KeyColours {
  Rgb face, light, dark;
};
constexpr KeyColours kKeyUp{{67, 38, 7}, {101, 56, 6}, {38, 18, 2}};
constexpr KeyColours kFunctionKeyUp{{118, 120, 114}, {137, 138, 136}, {78, 83, 70}};
constexpr KeyColours kKeyDown{{154, 103, 89}, {170, 118, 106}, {134, 89, 78}};
constexpr int kFirstFunctionKey = 62;

// Screen codes of the glyphs a character key shows: as it types, with SHIFT,
// with the Commodore key (the graphics on the key fronts). 0xFF: the key
// has no single character and shows its name instead.
struct KeyLegend {
  uint8_t plain, shifted, commodore;
};
constexpr uint8_t kNoGlyph = 0xFF;
constexpr std::array<KeyLegend, kKeyCount> kLegends = {{
    {0x1F, 0x1F, 0x1F}, {0x31, 0x21, 0}, {0x32, 0x22, 0}, {0x33, 0x23, 0}, {0x34, 0x24, 0},  // <- 1-4
    {0x35, 0x25, 0}, {0x36, 0x26, 0}, {0x37, 0x27, 0}, {0x38, 0x28, 0},                       // 5-8
    {0x39, 0x29, 0x29}, {0x30, 0x30, 0x30}, {0x2B, 0x5B, 0x66}, {0x2D, 0x5D, 0x5C},           // 9 0 + -
    {0x1C, 0x69, 0x68}, {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0},                 // pound CLR INS CTRL
    {0x11, 0x51, 0x6B}, {0x17, 0x57, 0x73}, {0x05, 0x45, 0x71}, {0x12, 0x52, 0x72},           // Q W E R
    {0x14, 0x54, 0x63}, {0x19, 0x59, 0x77}, {0x15, 0x55, 0x78}, {0x09, 0x49, 0x62},           // T Y U I
    {0x0F, 0x4F, 0x79}, {0x10, 0x50, 0x6F}, {0x00, 0x7A, 0x64}, {0x2A, 0x40, 0x5F},           // O P @ *
    {0x1E, 0x5E, 0x5E}, {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0},                 // ^ REST RUN SHFLCK
    {0x01, 0x41, 0x70}, {0x13, 0x53, 0x6E}, {0x04, 0x44, 0x6C}, {0x06, 0x46, 0x7B},           // A S D F
    {0x07, 0x47, 0x65}, {0x08, 0x48, 0x74}, {0x0A, 0x4A, 0x75}, {0x0B, 0x4B, 0x61},           // G H J K
    {0x0C, 0x4C, 0x76}, {0x3A, 0x1B, 0x1B}, {0x3B, 0x1D, 0x1D}, {0x3D, 0x3D, 0x3D},           // L : ; =
    {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0},                                     // RETURN C= LSHIFT
    {0x1A, 0x5A, 0x6D}, {0x18, 0x58, 0x7D}, {0x03, 0x43, 0x7C}, {0x16, 0x56, 0x7E},           // Z X C V
    {0x02, 0x42, 0x7F}, {0x0E, 0x4E, 0x6A}, {0x0D, 0x4D, 0x67}, {0x2C, 0x3C, 0x3C},           // B N M ,
    {0x2E, 0x3E, 0x3E}, {0x2F, 0x3F, 0x3F},                                                   // . /
    {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0},                   // RSHIFT cursors SPACE
    {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0}, {kNoGlyph, 0, 0},                   // F1-F7
}};

// The names of keys without a single character, in one or two lines of
// small lettering.
struct SmallLabel {
  int key;
  const char* lines[2];
};
constexpr SmallLabel kSmallLabels[] = {
    {14, {"CLR", "HOM"}}, {15, {"INS", "DEL"}}, {16, {"CTRL", nullptr}}, {30, {"REST", nullptr}},
    {31, {"RUN", "STP"}}, {32, {"SHF", "LCK"}}, {45, {"RETURN", nullptr}}, {46, {"C=", nullptr}},
    {47, {"SHIFT", nullptr}}, {58, {"SHIFT", nullptr}}, {59, {"UP", "DN"}}, {60, {"LF", "RT"}},
    {61, {"SPACE", nullptr}}, {62, {"F1", nullptr}}, {63, {"F3", nullptr}}, {64, {"F5", nullptr}},
    {65, {"F7", nullptr}},
};

// A 3 x 5 font for the small lettering: five rows, bit 2 leftmost.
struct SmallGlyph {
  char character;
  uint8_t rows[5];
};
constexpr SmallGlyph kSmallFont[] = {
    {'A', {2, 5, 7, 5, 5}}, {'C', {3, 4, 4, 4, 3}}, {'D', {6, 5, 5, 5, 6}}, {'E', {7, 4, 6, 4, 7}},
    {'F', {7, 4, 6, 4, 4}}, {'H', {5, 5, 7, 5, 5}}, {'I', {7, 2, 2, 2, 7}}, {'K', {5, 5, 6, 5, 5}},
    {'L', {4, 4, 4, 4, 7}}, {'M', {5, 7, 7, 5, 5}}, {'N', {6, 5, 5, 5, 5}}, {'O', {2, 5, 5, 5, 2}},
    {'P', {6, 5, 6, 4, 4}}, {'R', {6, 5, 6, 5, 5}}, {'S', {3, 4, 2, 1, 6}}, {'T', {7, 2, 2, 2, 2}},
    {'U', {5, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'3', {6, 1, 2, 1, 6}}, {'5', {7, 4, 6, 1, 6}},
    {'7', {7, 1, 2, 2, 2}}, {'=', {0, 7, 0, 7, 0}},
};

inline void PutPixel(uint8_t* screen, int x, int y, Rgb colour) {
  if (x < 0 || x >= Console::kBottomWidth || y < 0 || y >= Console::kScreenHeight) return;
  uint8_t* pixel = screen + ScreenOffset(x, y);
  pixel[0] = colour.blue;
  pixel[1] = colour.green;
  pixel[2] = colour.red;
}

void FillRect(uint8_t* screen, int x, int y, int width, int height, Rgb colour) {
  for (int column = x; column < x + width; ++column) {
    for (int row = y; row < y + height; ++row) PutPixel(screen, column, row, colour);
  }
}

// A horizontal or vertical line, both ends included.
void Line(uint8_t* screen, int x0, int y0, int x1, int y1, Rgb colour) {
  FillRect(screen, x0, y0, x1 - x0 + 1, y1 - y0 + 1, colour);
}

void DrawSmallText(uint8_t* screen, int x, int y, const char* text, Rgb colour) {
  for (; *text != '\0'; ++text, x += 4) {
    for (const SmallGlyph& glyph : kSmallFont) {
      if (glyph.character != *text) continue;
      for (int row = 0; row < 5; ++row) {
        for (int bit = 0; bit < 3; ++bit) {
          if (glyph.rows[row] & (4 >> bit)) PutPixel(screen, x + bit, y + row, colour);
        }
      }
      break;
    }
  }
}

int SmallTextWidth(const char* text) { return static_cast<int>(std::strlen(text)) * 4 - 1; }

// The touch cells, each holding the number of its key or kNoKey.
struct TouchCells {
  std::array<std::array<int8_t, kCellColumns>, kCellRows> owner;
  TouchCells() {
    for (auto& row : owner) row.fill(kNoKey);
    for (int key = 0; key < kKeyCount; ++key) {
      const KeyDefinition& k = KeyLayout[key];
      const int firstColumn = k.x / 8;
      const int lastColumn = firstColumn + (k.width + 1) / 8 - 1;
      const int firstRow = (k.y - kTouchTop) / 8;
      for (int row = firstRow; row <= firstRow + 1; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) owner[row][column] = static_cast<int8_t>(key);
      }
    }
  }
};
const TouchCells kTouchCells;

constexpr uint8_t kDirectionMasks[4] = {0xFE, 0xFD, 0xFB, 0xF7};  // up, down, left, right

}  // namespace

int KeyAtPoint(int x, int y) {
  if (x < 0 || x >= Console::kBottomWidth || y < kTouchTop || y >= Console::kScreenHeight) return kNoKey;
  return kTouchCells.owner[(y - kTouchTop) / 8][x / 8];
}

uint8_t ReadJoystick(uint32_t held, const Settings& settings) {
  uint8_t bits = 0xFF;
  if (held & ButtonLeft) bits &= 0xFB;
  if (held & ButtonRight) bits &= 0xF7;
  if (held & ButtonUp) bits &= 0xFE;
  if (held & ButtonDown) bits &= 0xFD;
  if (held & ButtonA) bits &= 0xEF;
  const struct {
    uint32_t button;
    int32_t value;
  } mapped[3] = {{ButtonX, settings.ButtonX}, {ButtonY, settings.ButtonY}, {ButtonB, settings.ButtonB}};
  for (const auto& m : mapped) {
    if ((held & m.button) && m.value >= kKeyCount && m.value < kKeyNameCount) bits &= kDirectionMasks[m.value - kKeyCount];
  }
  return bits;
}

void VirtualKeyboard::DrawBottomScreen(uint8_t* screen) const {
  FillRect(screen, 0, 0, Console::kBottomWidth, 120, kUpperHalf);
  FillRect(screen, 0, 120, Console::kBottomWidth, 120, kLowerHalf);
  Line(screen, 0, 120, Console::kBottomWidth - 1, 120, kTopLine);
  for (int y = 128; y <= 140; y += 3) {
    Line(screen, 0, y, Console::kBottomWidth - 1, y, kGrooveDark);
    Line(screen, 0, y + 1, Console::kBottomWidth - 1, y + 1, kGrooveLight);
  }
  for (int key = 1; key < kKeyCount; ++key) DrawKey(screen, key, false);
  DrawKey(screen, 0, false);
}

void VirtualKeyboard::DrawKey(uint8_t* screen, int key, bool pressed) const {
  if (key < 0 || key >= kKeyCount) return;
  const KeyDefinition& k = KeyLayout[key];
  const int x = k.x, y = k.y, w = k.width;
  const KeyColours& colours = pressed ? kKeyDown : (key >= kFirstFunctionKey ? kFunctionKeyUp : kKeyUp);
  FillRect(screen, x, y, w, 15, colours.face);
  Line(screen, x + 2, y, x + w - 3, y, colours.light);
  Line(screen, x, y + 2, x, y + 12, colours.light);
  Line(screen, x + 2, y + 14, x + w - 3, y + 14, colours.dark);
  Line(screen, x + w - 1, y + 2, x + w - 1, y + 12, colours.dark);
  Line(screen, x - 1, y - 1, x + w, y - 1, kOutline);
  Line(screen, x - 1, y + 15, x + w, y + 15, kOutline);
  Line(screen, x - 1, y - 1, x - 1, y + 15, kOutline);
  Line(screen, x + w, y - 1, x + w, y + 15, kOutline);
  PutPixel(screen, x, y, kOutline);
  PutPixel(screen, x + w - 1, y, kOutline);
  PutPixel(screen, x + w - 1, y + 14, kOutline);
  PutPixel(screen, x, y + 14, kOutline);
  DrawLegend(screen, key);
}

void VirtualKeyboard::DrawLegend(uint8_t* screen, int key) const {
  const KeyDefinition& k = KeyLayout[key];
  const KeyLegend& legend = kLegends[key];
  if (legend.plain == kNoGlyph) {
    for (const SmallLabel& label : kSmallLabels) {
      if (label.key != key) continue;
      if (label.lines[1] == nullptr) {
        DrawSmallText(screen, k.x + (k.width - SmallTextWidth(label.lines[0])) / 2, k.y + 5, label.lines[0], kWhite);
      } else {
        for (int line = 0; line < 2; ++line) {
          DrawSmallText(screen, k.x + (k.width - SmallTextWidth(label.lines[line])) / 2, k.y + 2 + 6 * line,
                        label.lines[line], kWhite);
        }
      }
    }
    return;
  }
  // Keys "1"-"8" are keys 1-8; with CTRL or the Commodore key they choose a
  // colour, which is what they show.
  const bool colourKey = key >= 1 && key <= 8;
  int glyph = legend.plain;
  if (shiftLock) {
    glyph = legend.shifted;
  } else if (commodoreLock) {
    if (colourKey) {
      FillRect(screen, k.x + 3, k.y + 4, 8, 8, ScreenPalette[8 + key - 1]);
      return;
    }
    glyph = legend.commodore;
  } else if (ctrlLock) {
    if (colourKey) FillRect(screen, k.x + 3, k.y + 4, 8, 8, ScreenPalette[key - 1]);
    return;
  }
  if (glyphs == nullptr) return;
  const uint8_t* bitmap = glyphs + glyph * 8;
  for (int row = 0; row < 8; ++row) {
    for (int bit = 0; bit < 8; ++bit) {
      if (bitmap[row] & (0x80 >> bit)) PutPixel(screen, k.x + 3 + bit, k.y + 4 + row, kWhite);
    }
  }
}

bool VirtualKeyboard::KeyboardPoll(const ConsoleInput& input, const Settings& settings,
                                   std::array<bool, 256>& keysDown, KeyMatrixPort& matrix, uint8_t* bottomScreen) {
  bool released = false;
  bool restore = false;
  const int code = PollTouchAndButtons(input, settings, keysDown, matrix, bottomScreen, released, restore);
  PollHostKeys(input, keysDown, matrix, code, released);
  return restore || input.restore;
}

int VirtualKeyboard::PollTouchAndButtons(const ConsoleInput& input, const Settings& settings,
                                         std::array<bool, 256>& keysDown, KeyMatrixPort& matrix,
                                         uint8_t* bottomScreen, bool& released, bool& restore) {
  int code = kNoCode;
  DrawKey(bottomScreen, touchedKey, false);

  // RESTORE touched goes out even while a button holds another key: RUN/STOP
  // on a button and RESTORE under the pen is how a console user restarts.
  if (input.touching && input.touchBegan && KeyAtPoint(input.touchX, input.touchY) == kRestoreKey) restore = true;

  bool keyChosen = true;
  int n = 0;  // key number + 1; 0 and 67-70 name no key
  if (input.touching) {
    if (input.touchY < kTouchTop) {
      keyChosen = false;
    } else {
      n = KeyAtPoint(input.touchX, input.touchY) + 1;
    }
  } else if ((input.held & (ButtonX | ButtonY | ButtonB)) == 0) {
    keyChosen = false;
  }
  if (keyChosen) {
    // B wins over Y, Y over X.
    const struct {
      uint32_t button;
      int32_t value;
    } mapped[3] = {{ButtonX, settings.ButtonX}, {ButtonY, settings.ButtonY}, {ButtonB, settings.ButtonB}};
    uint32_t button = 0;
    for (const auto& m : mapped) {
      if (input.held & m.button) {
        n = m.value + 1;
        button = m.button;
      }
    }
    const int previousKey = touchedKey;
    if (n - 1 == kRestoreKey) {
      // Drawn pressed while held; the NMI goes out once, as the key goes down.
      touchedKey = kRestoreKey;
      if (button != 0 && (input.pressed & button)) restore = true;
    } else if (n >= 1 && n <= kKeyCount) {
      code = KeyLayout[n - 1].code;
      touchedKey = n - 1;
    }
    DrawKey(bottomScreen, touchedKey, true);
    if (touchedKey != previousKey) {
      DrawKey(bottomScreen, previousKey, false);
      if (touchedKey == kLeftShiftKey || touchedKey == kRightShiftKey) DrawBottomScreen(bottomScreen);
    }
  }

  // Only a touch that begins toggles a lock: X, Y or B mapped to a
  // modifier just hold it.
  if (input.touchBegan) {
    if (code == 0x34 || code == 0x0F) shiftLock = !shiftLock;
    if (code == 0x3D) commodoreLock = !commodoreLock;
    if (code == 0x3A) ctrlLock = !ctrlLock;
    DrawBottomScreen(bottomScreen);
  }

  // Released and pressed again within this poll, between two cycles: the
  // C64 never sees a held key come up.
  if (heldKeyCode != kNoCode && keysDown[heldKeyCode]) {
    matrix.ReleaseKey(static_cast<uint8_t>(heldKeyCode));
    released = true;
  }
  if (code == kNoCode) return kNoCode;
  if (shiftLock) code |= 0x80;
  if (!keysDown[code]) matrix.PressKey(static_cast<uint8_t>(code), ctrlLock, commodoreLock);
  heldKeyCode = code;
  return code;
}

void VirtualKeyboard::PollHostKeys(const ConsoleInput& input, std::array<bool, 256>& keysDown,
                                   KeyMatrixPort& matrix, int onScreenCode, bool released) {
  if (input.hostKeys.none() && hostKeysHeld.none()) return;
  for (int code = 0; code < 256; ++code) {
    if (hostKeysHeld[code] && !input.hostKeys[code] && keysDown[code] && code != onScreenCode) {
      matrix.ReleaseKey(static_cast<uint8_t>(code));
      released = true;
    }
  }
  // A release may have lifted a key another source still holds (a code with
  // bit 7 lifts right SHIFT too), so after one every held key goes down again.
  for (int code = 0; code < 256; ++code) {
    if (input.hostKeys[code] && (released || !keysDown[code])) matrix.PressKey(static_cast<uint8_t>(code), false, false);
  }
  hostKeysHeld = input.hostKeys;
}

}  // namespace kolvo
