#include "frontend/host_keys.h"

namespace kolvo {

namespace {

// The letter keys A-Z and the digit keys 0-9 in the key matrix.
constexpr uint8_t kLetterKeys[26] = {0x0A, 0x1C, 0x14, 0x12, 0x0E, 0x15, 0x1A, 0x1D, 0x21, 0x22, 0x25, 0x2A, 0x24,
                                     0x27, 0x26, 0x29, 0x3E, 0x11, 0x0D, 0x16, 0x1E, 0x1F, 0x09, 0x17, 0x19, 0x0C};
constexpr uint8_t kDigitKeys[10] = {0x23, 0x38, 0x3B, 0x08, 0x0B, 0x10, 0x13, 0x18, 0x1B, 0x20};

struct Sign {
  uint32_t character;
  int code;
};
// Where the C64 has its signs: on their own keys, or shifted.
constexpr Sign kSigns[] = {
    {' ', 0x3C},
    {'+', 0x28},
    {'-', 0x2B},
    {'*', 0x31},
    {'/', 0x37},
    {'=', 0x35},
    {':', 0x2D},
    {';', 0x32},
    {',', 0x2F},
    {'.', 0x2C},
    {'@', 0x2E},
    {'^', 0x36},
    {'_', 0x39},
    {0x2191, 0x36},  // up arrow
    {0x2190, 0x39},  // left arrow
    {0x00A3, 0x30},  // pound
    {'!', 0x38 | kWithShift},
    {'"', 0x3B | kWithShift},
    {'#', 0x08 | kWithShift},
    {'$', 0x0B | kWithShift},
    {'%', 0x10 | kWithShift},
    {'&', 0x13 | kWithShift},
    {'\'', 0x18 | kWithShift},
    {'(', 0x1B | kWithShift},
    {')', 0x20 | kWithShift},
    {'<', 0x2F | kWithShift},
    {'>', 0x2C | kWithShift},
    {'?', 0x37 | kWithShift},
    {'[', 0x2D | kWithShift},
    {']', 0x32 | kWithShift},
    {0x03C0, 0x36 | kWithShift},  // pi
};

bool IsModifier(int code) {
  const int key = code & 0x7F;
  return key == 0x0F || key == 0x34 || key == 0x3A || key == 0x3D;  // the SHIFTs, CTRL, C=
}

}  // namespace

int C64KeyForCharacter(uint32_t character) {
  if (character >= 'a' && character <= 'z') return kLetterKeys[character - 'a'];
  if (character >= 'A' && character <= 'Z') return kLetterKeys[character - 'A'] | kWithShift;
  if (character >= '0' && character <= '9') return kDigitKeys[character - '0'];
  for (const Sign& sign : kSigns) {
    if (sign.character == character) return sign.code;
  }
  return -1;
}

void HostKeyQueue::Push(Event event) {
  // A typist far ahead of the machine loses the oldest waiting keys, never
  // a release that would leave a key stuck.
  if (events_.size() >= kMaxEvents) {
    for (auto it = events_.begin(); it != events_.end(); ++it) {
      if (it->kind != Event::Up) {
        events_.erase(it);
        break;
      }
    }
  }
  events_.push_back(event);
}

void HostKeyQueue::Press(int code) {
  if (code >= 0 && code < 256) Push({Event::Down, static_cast<uint8_t>(code)});
}

void HostKeyQueue::Release(int code) {
  if (code >= 0 && code < 256) Push({Event::Up, static_cast<uint8_t>(code)});
}

void HostKeyQueue::Tap(int code) {
  Press(code);
  Release(code);
}

void HostKeyQueue::PressRestore() { Push({Event::Restore, 0}); }

void HostKeyQueue::Clear() {
  events_.clear();
  held_.reset();
  framesSinceChange_ = kFramesDown;
  framesNeeded_ = 0;
}

bool HostKeyQueue::Advance() {
  ++framesSinceChange_;
  while (!events_.empty() && framesSinceChange_ >= framesNeeded_) {
    const Event event = events_.front();
    switch (event.kind) {
      case Event::Restore:
        // The NMI is an edge, not a key the KERNAL scans: it takes no time.
        events_.pop_front();
        return true;
      case Event::Up:
        events_.pop_front();
        if (!held_[event.code]) continue;  // already let go
        held_.reset(event.code);
        framesNeeded_ = kFramesUp;
        framesSinceChange_ = 0;
        return false;
      case Event::Down: {
        if (held_[event.code]) {
          events_.pop_front();
          continue;
        }
        // A held key that wants SHIFT the other way goes up first; the
        // modifiers themselves stay.
        const bool shifted = event.code & kWithShift;
        for (int code = 0; code < 256; ++code) {
          if (held_[code] && static_cast<bool>(code & kWithShift) != shifted && !IsModifier(code)) {
            held_.reset(code);
            framesNeeded_ = kFramesUp;
            framesSinceChange_ = 0;
            return false;
          }
        }
        events_.pop_front();
        held_.set(event.code);
        framesNeeded_ = kFramesDown;
        framesSinceChange_ = 0;
        return false;
      }
    }
  }
  return false;
}

}  // namespace kolvo
