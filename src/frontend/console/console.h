#pragma once

#include <bitset>
#include <cstdint>
#include <string>

#include "frontend/console/card.h"
#include "sid/audio_output.h"

namespace kolvo {

// The console's buttons as bits of a held/pressed mask. The circle pad is
// reported through the four directions.
enum ConsoleButton : uint32_t {
  ButtonA = 1u << 0,
  ButtonB = 1u << 1,
  ButtonSelect = 1u << 2,
  ButtonStart = 1u << 3,
  ButtonRight = 1u << 4,
  ButtonLeft = 1u << 5,
  ButtonUp = 1u << 6,
  ButtonDown = 1u << 7,
  ButtonR = 1u << 8,
  ButtonL = 1u << 9,
  ButtonX = 1u << 10,
  ButtonY = 1u << 11,
};

struct ButtonName {
  const char* name;
  ConsoleButton button;
};
inline constexpr ButtonName kButtonNames[] = {
    {"A", ButtonA},         {"B", ButtonB},         {"X", ButtonX},         {"Y", ButtonY},
    {"L", ButtonL},         {"R", ButtonR},         {"START", ButtonStart}, {"SELECT", ButtonSelect},
    {"UP", ButtonUp},       {"DOWN", ButtonDown},   {"LEFT", ButtonLeft},   {"RIGHT", ButtonRight},
};

// One scan of the console's input.
struct ConsoleInput {
  uint32_t held = 0;
  uint32_t pressed = 0;  // held now, not held at the previous scan
  bool touching = false;
  bool touchBegan = false;  // touching now, not at the previous scan
  int touchX = 0;           // bottom-screen pixels, 0-319
  int touchY = 0;           // 0-239
  // C64 keys held on a host keyboard (desktop keyboard mode), by C64KeyCode;
  // bit 7 of a code means right SHIFT goes down with it. Empty on a console.
  std::bitset<256> hostKeys;
  // The host keyboard's RESTORE went down at this scan.
  bool restore = false;
};

// The console services the front end uses: the run condition, the input
// scan, the two screens, the system tick, the sound channel and the card.
//
// Screens are 24-bit with bytes blue, green, red, stored rotated: pixel
// (x, y) at byte ((x * 240) + (239 - y)) * 3. The top screen (400 x 240) is
// double-buffered: drawing goes to the back buffer and SwapBuffers shows it.
// The bottom screen (320 x 240) has one buffer.
class Console {
 public:
  static constexpr int kTopWidth = 400;
  static constexpr int kBottomWidth = 320;
  static constexpr int kScreenHeight = 240;
  static constexpr int kTopBytes = kTopWidth * kScreenHeight * 3;
  static constexpr int kBottomBytes = kBottomWidth * kScreenHeight * 3;

  virtual ~Console() = default;

  // May the application go on? False once the user closed it.
  virtual bool MainLoop() = 0;
  virtual ConsoleInput ScanInput() = 0;
  // The machine is paused and the front end waits for input; a desktop
  // console may sleep briefly here instead of spinning.
  virtual void Idle() {}
  // Whether the machine is paused (a menu is shown): a desktop console then
  // gives its keys to the menus rather than to the C64. Told at every step.
  virtual void SetPaused(bool /*paused*/) {}

  virtual uint8_t* TopBackBuffer() = 0;
  virtual uint8_t* BottomBuffer() = 0;
  // Shows the top back buffer and the bottom buffer.
  virtual void SwapBuffers() = 0;

  // The system tick: 268,123,480 per second.
  virtual uint64_t Tick() = 0;
  // The sound channel: mono 16-bit samples at 44,100 Hz in two buffers of
  // 882 samples, queued in turn.
  virtual AudioOutput& Audio() = 0;
  virtual const CardRoot& Card() const = 0;
  // A file the user dropped onto the window (a host path), one per call.
  virtual bool TakeDroppedFile(std::string& /*hostPath*/) { return false; }
  // News from the console itself for the user (a changed keyboard mode),
  // one per call; the front end shows it with its own notices.
  virtual bool TakeNotice(std::string& /*text*/) { return false; }
};

// Byte offset of pixel (x, y) in a rotated screen buffer.
inline constexpr int ScreenOffset(int x, int y) { return ((x * Console::kScreenHeight) + (Console::kScreenHeight - 1 - y)) * 3; }

}  // namespace kolvo
