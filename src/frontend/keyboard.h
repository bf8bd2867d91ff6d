#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "frontend/console/console.h"
#include "frontend/presentation.h"

namespace kolvo {

struct Settings;

// One key of the on-screen keyboard: top-left pixel on the bottom screen,
// width (all keys are 15 pixels high) and the C64KeyCode it presses.
struct KeyDefinition {
  const char* name;
  int x, y, width;
  uint8_t code;
};

inline constexpr int kKeyCount = 66;
inline constexpr int kKeyNameCount = 70;  // the keys, then the four joystick directions
inline constexpr int kNoKey = -1;
inline constexpr int kLeftShiftKey = 47;
inline constexpr int kRightShiftKey = 58;
// RESTORE is no key of the matrix: it pulls the processor's NMI line.
inline constexpr int kRestoreKey = 30;

extern const std::array<KeyDefinition, kKeyCount> KeyLayout;
// Names of the values of ButtonX, ButtonY and ButtonB, at most 9 characters.
extern const std::array<const char*, kKeyNameCount> KeyNames;

// The lower half of the bottom screen (y 120-239) is cut into 8 x 8 touch
// cells, 40 per row and 15 rows; each key owns the cells under it.
inline constexpr int kTouchTop = 120;
inline constexpr int kCellColumns = 40;
inline constexpr int kCellRows = 15;
// The key owning the cell under a bottom-screen point; kNoKey for the upper
// half, a cell of no key or a point off the screen.
int KeyAtPoint(int x, int y);

// Where key presses go: the key matrix of CIA 1. PressKey and ReleaseKey
// also keep the front end's KeysDown table.
class KeyMatrixPort {
 public:
  virtual ~KeyMatrixPort() = default;
  virtual void PressKey(uint8_t code, bool ctrlLock, bool commodoreLock) = 0;
  virtual void ReleaseKey(uint8_t code) = 0;
};

// The active-low joystick byte from the buttons held: directions, A as fire,
// and X, Y, B when they are mapped to a direction (values 66-69).
uint8_t ReadJoystick(uint32_t held, const Settings& settings);

// The on-screen C64 keyboard: its picture on the bottom screen, the sticky
// modifiers and the key held through a touch or a mapped button.
class VirtualKeyboard {
 public:
  static constexpr int kNoCode = -1;

  // charRom: the 4 KB character generator, for the legends.
  explicit VirtualKeyboard(const uint8_t* charRom) : glyphs(charRom) {}

  // One poll per frame: presses the key under the touch (or the key mapped
  // to X, Y or B), releases the one of the previous poll, toggles the locks
  // when a touch begins on a modifier, and follows the host keyboard.
  // Returns whether RESTORE went down: touched, its button pressed, or its
  // host key.
  bool KeyboardPoll(const ConsoleInput& input, const Settings& settings, std::array<bool, 256>& keysDown,
                    KeyMatrixPort& matrix, uint8_t* bottomScreen);

  void DrawBottomScreen(uint8_t* screen) const;
  void DrawKey(uint8_t* screen, int key, bool pressed) const;

  bool shiftLock = false;
  bool ctrlLock = false;
  bool commodoreLock = false;
  int touchedKey = kNoKey;
  int heldKeyCode = kNoCode;
  // Host keys held at the previous poll.
  std::bitset<256> hostKeysHeld;

 private:
  // The on-screen part of the poll; returns the code held now or kNoCode,
  // and whether it released a key.
  int PollTouchAndButtons(const ConsoleInput& input, const Settings& settings, std::array<bool, 256>& keysDown,
                          KeyMatrixPort& matrix, uint8_t* bottomScreen, bool& released, bool& restore);
  void PollHostKeys(const ConsoleInput& input, std::array<bool, 256>& keysDown, KeyMatrixPort& matrix,
                    int onScreenCode, bool released);
  void DrawLegend(uint8_t* screen, int key) const;

  const uint8_t* glyphs;
};

}  // namespace kolvo
