// The host keyboard's characters as C64 keys, and the queue that plays its
// key presses into the matrix at the pace the KERNAL scans it.
#include "frontend/host_keys.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kolvo {
namespace {

TEST(HostKeys, CharactersAreTypedWithTheKeysTheC64TypesThemWith) {
  const struct {
    uint32_t character;
    int code;
  } cases[] = {
      {'a', 0x0A}, {'A', 0x0A | kWithShift}, {'z', 0x0C}, {'0', 0x23}, {'9', 0x20}, {' ', 0x3C},
      {'+', 0x28},                 // its own key, though the host wants SHIFT for it
      {'"', 0x3B | kWithShift},    // SHIFT+2
      {'*', 0x31}, {'=', 0x35}, {':', 0x2D}, {';', 0x32}, {'@', 0x2E},
      {'(', 0x1B | kWithShift}, {'?', 0x37 | kWithShift}, {'[', 0x2D | kWithShift}, {']', 0x32 | kWithShift},
      {'^', 0x36}, {'_', 0x39}, {0x00A3, 0x30}, {0x03C0, 0x36 | kWithShift}, {0x2190, 0x39},
      {'{', -1}, {'|', -1}, {'~', -1}, {'`', -1}, {'\\', -1}, {0x00E9, -1}, {'\t', -1},
  };
  for (const auto& c : cases) EXPECT_EQ(C64KeyForCharacter(c.character), c.code) << c.character;
}

// The keys held after each frame, as text: "" for none.
std::vector<std::string> Play(HostKeyQueue& queue, int frames) {
  std::vector<std::string> held;
  for (int frame = 0; frame < frames; ++frame) {
    std::string keys;
    const bool restore = queue.Advance();
    for (int code = 0; code < 256; ++code) {
      if (queue.Held()[code]) keys += (keys.empty() ? "" : "+") + std::to_string(code);
    }
    held.push_back(restore ? keys + "!" : keys);
  }
  return held;
}

using Frames = std::vector<std::string>;

TEST(HostKeyQueue, EveryChangeLastsForTheKernalsScan) {
  HostKeyQueue queue;
  // Typed faster than the C64 reads: each key two frames down, one up.
  queue.Tap(10);
  queue.Tap(10);
  queue.Tap(12);
  EXPECT_EQ(Play(queue, 10), (Frames{"10", "10", "", "10", "10", "", "12", "12", "", ""}));
  EXPECT_TRUE(queue.Idle());

  // Held keys stay down as long as they are held; keys held together are
  // down together (rollover); a release of a key already up changes
  // nothing.
  queue.Press(10);
  queue.Press(12);
  EXPECT_EQ(Play(queue, 5), (Frames{"10", "10", "10+12", "10+12", "10+12"}));
  queue.Release(10);
  queue.Release(10);
  queue.Release(12);
  EXPECT_EQ(Play(queue, 3), (Frames{"12", "", ""}));
}

TEST(HostKeyQueue, AKeyWantingShiftTheOtherWayWaitsForTheHeldOnes) {
  HostKeyQueue queue;
  queue.Press(0x3A);                 // CTRL stays: a modifier
  queue.Press(0x3B | kWithShift);    // '"'
  queue.Press(0x0A);                 // 'a' while '"' is still held
  queue.Release(0x3B | kWithShift);  // already let go for the 'a'
  EXPECT_EQ(Play(queue, 7), (Frames{"58", "58", "58+187", "58+187", "58", "10+58", "10+58"}));
}

TEST(HostKeyQueue, RestoreComesAfterTheRunStopBeforeIt) {
  HostKeyQueue queue;
  queue.Press(kRunStopKey);
  queue.PressRestore();
  queue.Release(kRunStopKey);
  EXPECT_EQ(Play(queue, 4), (Frames{"63", "63", "63!", ""}));
}

TEST(HostKeyQueue, AFullQueueDropsTheOldestPressesNeverARelease) {
  HostKeyQueue queue;
  queue.Press(10);
  for (size_t i = 0; i < HostKeyQueue::kMaxEvents + 10; ++i) queue.Tap(12);
  queue.Release(10);
  Play(queue, 3 * static_cast<int>(HostKeyQueue::kMaxEvents));
  EXPECT_TRUE(queue.Idle());
  EXPECT_TRUE(queue.Held().none()) << "nothing stuck";
  queue.Press(10);
  queue.Clear();
  EXPECT_TRUE(queue.Held().none());
  EXPECT_TRUE(queue.Idle());
}

}  // namespace
}  // namespace kolvo
