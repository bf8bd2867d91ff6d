/*
 * Checks the text scripts that stand in for a player's hands, from parsing to their effect on the
 * headless console. Parse feeds text to ParseInputScript, which gives events sorted by frame or an
 * error naming file and line. HeadlessConsole then applies the events as ScanInput is called, one
 * scan for each frame number. The last test leaves scripts aside and moves a cycle counter by hand
 * to see when sound buffers finish.
 */
#include "frontend/console/headless/input_script.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "frontend/console/console.h"
#include "frontend/console/headless/headless_console.h"
#include "frontend/runner.h"

namespace kolvo {
namespace {

// The name "keys.txt" opens no file; it is what error messages begin with.
bool Parse(const std::string& text, std::vector<ScriptEvent>& events, std::string& error) {
  std::istringstream in(text);
  return ParseInputScript(in, "keys.txt", events, error);
}

TEST(InputScript, ReadsEveryEventKindInFrameOrder) {
  std::vector<ScriptEvent> events;
  std::string error;
  // The lines are out of order on purpose, with a comment, a blank line, a CRLF ending and extra
  // spaces among them. Eight lines give six events.
  ASSERT_TRUE(Parse("# wait for READY\n"
                    "\n"
                    "200 touch 50 186\r\n"
                    "  120   press   START\n"
                    "203 untouch\n"
                    "120 release START\n"
                    "0 press RIGHT\n"
                    "300 touch 319 239\n",
                    events, error))
      << error;
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[0].frame, 0u);
  EXPECT_EQ(events[0].button, ButtonRight);
  EXPECT_EQ(events[1].kind, ScriptEvent::Press);  // same frame: file order
  EXPECT_EQ(events[1].button, ButtonStart);
  EXPECT_EQ(events[2].kind, ScriptEvent::Release);
  EXPECT_EQ(events[3].kind, ScriptEvent::Touch);
  EXPECT_EQ(events[3].x, 50);
  EXPECT_EQ(events[3].y, 186);
  EXPECT_EQ(events[4].kind, ScriptEvent::Untouch);
  EXPECT_EQ(events[5].x, 319);
  for (const ButtonName& b : kButtonNames) {
    ASSERT_TRUE(Parse("1 press " + std::string(b.name), events, error)) << b.name;
    // Each parse must replace the events of the one before, or events[0] would still be the first
    // script's.
    EXPECT_EQ(events[0].button, b.button);
  }
}

TEST(InputScript, AMalformedLineIsNamedWithItsFileAndLine) {
  const struct {
    const char* line;
    const char* problem;
  } cases[] = {
      {"ten press A", "'ten' is not a frame number"},
      {"-1 press A", "not a frame number"},
      {"99999999999999999999999 press A", "not a frame number"},
      {"10", "an event"},
      {"10 press", "needs a button"},
      {"10 press a", "unknown button 'a'"},
      {"10 press HOME", "unknown button 'HOME'"},
      {"10 touch 50", "touch needs X and Y"},
      {"10 touch 320 5", "not on the bottom screen"},
      {"10 touch 5 240", "not on the bottom screen"},
      {"10 touch -5 20", "not on the bottom screen"},
      {"10 touch 5 2x", "not on the bottom screen"},
      {"10 untouch now", "unexpected 'now'"},
      {"10 press A B", "unexpected 'B'"},
      {"10 jump", "unknown event 'jump'"},
  };
  for (const auto& c : cases) {
    std::vector<ScriptEvent> events;
    std::string error;
    EXPECT_FALSE(Parse("1 press A\n# fine so far\n" + std::string(c.line) + "\n", events, error)) << c.line;
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // message begins with the file and line.
    EXPECT_EQ(error.rfind("keys.txt:3: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
}

TEST(InputScript, KolvoRunRefusesABadScriptBeforeStarting) {
  const std::string path = ::testing::TempDir() + "kolvo-bad-script.txt";
  {
    std::ofstream out(path);
    out << "5 press A\n7 press Z\n";
  }
  RunOptions options;
  options.script = path;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunHeadless(options, RomImages()), kExitBadInput);
  const std::string message = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find(path + ":2: unknown button 'Z'"), std::string::npos) << message;
  std::remove(path.c_str());

  options.script = path + ".missing";
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunHeadless(options, RomImages()), kExitBadInput);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(".missing: cannot open"), std::string::npos);
}

TEST(HeadlessConsole, ScriptEventsApplyAtTheirScanAndPressesLastOneScan) {
  std::vector<ScriptEvent> events;
  std::string error;
  ASSERT_TRUE(Parse("2 press A\n2 touch 10 200\n3 press B\n4 release A\n4 untouch\n5 touch 20 210\n", events, error));
  HeadlessConsole console(CardRoot(), events);
  // Scans count from 1, so an event at frame 2 isn't seen until the second call.
  const ConsoleInput first = console.ScanInput();
  EXPECT_EQ(first.held, 0u);
  EXPECT_FALSE(first.touching);
  const ConsoleInput second = console.ScanInput();
  EXPECT_EQ(second.held, ButtonA);
  EXPECT_EQ(second.pressed, ButtonA);
  EXPECT_TRUE(second.touchBegan);
  EXPECT_EQ(second.touchX, 10);
  const ConsoleInput third = console.ScanInput();
  // A is still held from the scan before, but pressed reports newly pressed buttons, so B stands
  // there alone.
  EXPECT_EQ(third.held, ButtonA | ButtonB);
  EXPECT_EQ(third.pressed, ButtonB);
  EXPECT_TRUE(third.touching);
  EXPECT_FALSE(third.touchBegan);
  const ConsoleInput fourth = console.ScanInput();
  EXPECT_EQ(fourth.held, ButtonB);
  EXPECT_FALSE(fourth.touching);
  const ConsoleInput fifth = console.ScanInput();
  // The untouch at frame 4 ended the first touch, so this one counts as new.
  EXPECT_TRUE(fifth.touchBegan);
  EXPECT_EQ(fifth.touchY, 210);
  EXPECT_EQ(console.ScanCount(), 5u);
}

TEST(HeadlessConsole, TickAndSoundFollowEmulatedTime) {
  EXPECT_EQ(TicksForCycles(985'248), 268'123'480u);
  // A million seconds: multiplying the cycles by the tick rate first would give about 2.6e20, more
  // than 64 bits hold, so the conversion can't be one plain product.
  EXPECT_EQ(TicksForCycles(985'248ull * 1'000'000), 268'123'480ull * 1'000'000);
  EXPECT_EQ(TicksForCycles(19'705), 5'362'480u);

  HeadlessConsole console(CardRoot(), {});
  uint64_t cycles = 0;
  // The console keeps the pointer and reads the counter through it, so the plain assignments to
  // cycles below move its time.
  console.FollowEmulatedTime(&cycles);
  AudioOutput& audio = console.Audio();
  EXPECT_FALSE(audio.IsDone(0)) << "closed";
  ASSERT_TRUE(audio.Open());
  const int16_t silence[AudioOutput::kBufferSamples] = {};
  audio.Queue(0, silence, AudioOutput::kBufferSamples);
  audio.Queue(1, silence, AudioOutput::kBufferSamples);
  // 882 samples are 19,704.96 cycles.
  cycles = 19'704;
  // The buffer ends at cycle 19,704.96, so it is still playing at 19,704 and done at 19,705.
  EXPECT_FALSE(audio.IsDone(0));
  cycles = 19'705;
  EXPECT_TRUE(audio.IsDone(0));
  EXPECT_FALSE(audio.IsDone(1));
  cycles = 39'409;
  // The second buffer starts where the first ends, not when it was queued: 2 * 19,704.96 =
  // 39,409.92, so it is done from 39,410 on.
  EXPECT_FALSE(audio.IsDone(1));
  cycles = 39'410;
  EXPECT_TRUE(audio.IsDone(1));
  // A channel that ran dry plays the next buffer from now.
  cycles = 100'000;
  audio.Queue(0, silence, AudioOutput::kBufferSamples);
  EXPECT_FALSE(audio.IsDone(0));
  cycles = 100'000 + 19'705;
  EXPECT_TRUE(audio.IsDone(0));
  audio.Close();
  // Buffer 0 had finished, but closing the output takes that back, the same answer as before
  // Open().
  EXPECT_FALSE(audio.IsDone(0));
}

}  // namespace
}  // namespace kolvo
