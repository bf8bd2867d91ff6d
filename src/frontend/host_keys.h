#pragma once

#include <bitset>
#include <cstdint>
#include <deque>

namespace kolvo {

// The C64 key (a C64KeyCode: row * 8 + column, bit 7 meaning right SHIFT
// goes down with it) that types a character, or -1 when no key does. Small
// letters are the unshifted letter keys, capitals the shifted ones, as the
// C64 types them; signs are found where the C64 has them ('"' is SHIFT+2,
// '+' its own key). The pound sign, pi and the two arrows by their Unicode
// code points; '_' is the left arrow and '^' the up arrow, as in PETSCII.
int C64KeyForCharacter(uint32_t character);

// A C64 key code with right SHIFT: the code the KERNAL reads as shifted.
inline constexpr int kWithShift = 0x80;
inline constexpr int kRunStopKey = 0x3F;

// Key presses and releases of a host keyboard, played into the C64's key
// matrix no faster than the KERNAL scans it. Each change to the keys held
// lasts at least a frame (a key down two), so that the KERNAL's scan, once
// every 1/60 s, sees every key however fast the typist, and sees it
// released before it goes down again. Keys pressed together stay down
// together (rollover and games work as on the C64), except that a key
// wanting SHIFT and one wanting it up cannot both be down: the earlier one
// is let go first. RESTORE goes through the queue too, so that it comes
// after the RUN/STOP pressed before it.
class HostKeyQueue {
 public:
  static constexpr size_t kMaxEvents = 512;
  static constexpr int kFramesDown = 2;
  static constexpr int kFramesUp = 1;

  void Press(int code);
  void Release(int code);
  // A key pressed and let go at once (a character without its own key
  // events, from an input method).
  void Tap(int code);
  void PressRestore();
  // Everything let go, nothing waiting (a change of keyboard mode, a menu).
  void Clear();

  // One emulated frame has passed: applies the next change if the last one
  // has lasted long enough. Returns whether RESTORE went down this frame.
  bool Advance();
  const std::bitset<256>& Held() const { return held_; }
  bool Idle() const { return events_.empty(); }

 private:
  struct Event {
    enum Kind : uint8_t { Down, Up, Restore } kind;
    uint8_t code;
  };
  void Push(Event event);

  std::deque<Event> events_;
  std::bitset<256> held_;
  int framesSinceChange_ = kFramesDown;
  int framesNeeded_ = 0;
};

}  // namespace kolvo
