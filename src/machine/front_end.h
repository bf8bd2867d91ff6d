#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace kolvo {

class Cia1;
class Machine;
class AudioOutput;
struct Settings;

enum LedState : int { LedOff = 0, LedOn = 1, LedError = 2 };

// A short line for the user: what was done, or what went wrong.
enum class NoticeKind : uint8_t { Info, Problem };

// Text waiting to be typed into the KERNAL keyboard buffer, one character per
// frame (RETURN is PETSCII 13).
class TypeQueue {
 public:
  static constexpr size_t kCapacity = 256;
  void TypeString(const std::string& text);
  void Clear() { length_ = position_ = 0; }
  bool Empty() const { return position_ >= length_; }
  uint8_t Next() const { return text_[position_]; }
  void Advance() { ++position_; }

 private:
  std::array<uint8_t, kCapacity> text_{};
  size_t length_ = 0;
  size_t position_ = 0;
};

// What the machine needs from the world around it, once per frame or less
// often: the picture buffer, the per-frame step (input, menus, presentation),
// the keyboard and joystick, the drive lights and the sound output.
//
// This base class is a complete, silent front end: it owns the frame buffer
// and the typing queue and does nothing per frame. The program's front end
// derives from it; tests and benchmarks use it as it is.
class FrontEnd {
 public:
  static constexpr int kFrameBufferWidth = 400;
  static constexpr int kFrameBufferRows = 900;

  explicit FrontEnd(Machine& machine);
  virtual ~FrontEnd();
  FrontEnd(const FrontEnd&) = delete;
  FrontEnd& operator=(const FrontEnd&) = delete;

  // Per-frame work, called from Machine::OnFrameEnd and while paused.
  virtual void FrontEndStep() {}
  virtual void KeyboardPoll(Cia1& cia1);
  virtual uint8_t ReadJoystick() { return 0xFF; }
  virtual void DrawFrame(bool menuOpened);
  virtual void ApplySettings(const Settings& next);
  // The sound output the sample renderer plays through; none means silent.
  virtual AudioOutput* Audio() { return nullptr; }
  // Tells the user something where they look (a line on the screen for a
  // few seconds, a message on the terminal). The silent front end drops it.
  virtual void PostNotice(NoticeKind /*kind*/, const std::string& /*text*/) {}

  // Video chip services.
  uint8_t* GetFrameBuffer() { return frameBufferAddress; }
  int GetFrameBufferPitch() const { return kFrameBufferWidth; }
  void InitColors(uint8_t* colorMap);

  // Drive lights, devices 8-11.
  void UpdateLeds(const std::array<int, 4>& states) { leds = states; }

  Machine& machine;
  // 0: the joystick goes to control port 1, 1: to control port 2.
  int joystickPort = 1;
  // One flag per key code (bit 7 included): pressed through PressKey.
  std::array<bool, 256> KeysDown{};
  TypeQueue typeQueue;
  std::array<int, 4> leds{};
  // Owned by this object unless it was given one that outlives it.
  std::unique_ptr<uint8_t[]> frameBuffer;

 protected:
  // For a front end whose frame buffer was allocated at start-up and lives
  // for the whole program.
  FrontEnd(Machine& machine, uint8_t* sharedFrameBuffer);

 private:
  uint8_t* frameBufferAddress;
};

}  // namespace kolvo
