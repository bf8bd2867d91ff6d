// The renderer's side of the audio stream: opening, alternating refills,
// pausing and reopening.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sid/sample_renderer.h"
#include "unit/sid/fake_audio_output.h"

namespace kolvo {
namespace {

using Calls = std::vector<std::string>;

// Member order matters: the renderer keeps a pointer to the output and calls Close on it when
// destroyed, so it must be declared after the output in order to be destroyed first.
class AudioStreamTest : public ::testing::Test {
 protected:
  void Lines(int count) {
    for (int i = 0; i < count; ++i) renderer->EmulateLine();
  }

  test::SettingsGuard settings;
  test::FakeAudioOutput output;
  std::unique_ptr<SampleRenderer> renderer = std::make_unique<SampleRenderer>(&output);
};

// A block of 882 samples is 1/50 second at 44,100 Hz. Both are queued during construction, before
// a line has been emulated.
TEST_F(AudioStreamTest, OpeningQueuesBothBuffersAsSilence) {
  EXPECT_EQ(output.calls, (Calls{"Open", "Queue0", "Queue1"}));
  EXPECT_TRUE(renderer->audioOpen);
  for (const std::vector<int16_t>& buffer : output.queued) {
    ASSERT_EQ(buffer.size(), 882u);
    for (int16_t sample : buffer) ASSERT_EQ(sample, 8192);  // the level of a silent chip
  }
}

TEST_F(AudioStreamTest, BuffersAreRefilledStrictlyInTurnAtMostOnePerLine) {
  output.calls.clear();
  // Both buffers are free, yet the first line refills only buffer 0; buffer 1 has to wait for the
  // second line. Queue clears the done flag, so a buffer stays busy until the test sets it again.
  output.done[0] = output.done[1] = true;
  Lines(1);
  EXPECT_EQ(output.calls, (Calls{"Queue0"}));
  Lines(1);
  EXPECT_EQ(output.calls, (Calls{"Queue0", "Queue1"}));

  // Buffer 1 finishing first does not jump the turn of buffer 0.
  output.done[1] = true;
  Lines(5);
  EXPECT_EQ(output.calls.size(), 2u);
  output.done[0] = true;
  Lines(3);
  EXPECT_EQ(output.calls, (Calls{"Queue0", "Queue1", "Queue0", "Queue1"}));
  // Four refills are counted. The two silent blocks queued on opening are not part of
  // samplesQueued.
  EXPECT_EQ(renderer->samplesQueued, 4u * 882u);
}

TEST_F(AudioStreamTest, RefilledBlocksFollowTheVolumeOfPastLines) {
  renderer->WriteRegister(24, 15);
  // 624 lines fill the whole volume history, so no line from before the register write is left in
  // the block that the next line renders.
  Lines(624);
  output.done[0] = true;
  Lines(1);
  ASSERT_EQ(output.queued[0].size(), 882u);
  for (int16_t sample : output.queued[0]) ASSERT_EQ(sample, 8191);
}

TEST_F(AudioStreamTest, PauseClosesAndResumeReopensAtTheNextLine) {
  output.calls.clear();
  renderer->Pause();
  EXPECT_EQ(output.calls, (Calls{"Close"}));
  renderer->Pause();  // already closed
  output.done[0] = output.done[1] = true;
  const int queries = output.doneQueries;
  Lines(3);
  // An unchanged query count shows that a closed output is not even asked about its buffers,
  // although both are marked as done.
  EXPECT_EQ(output.doneQueries, queries);

  renderer->Resume();
  // Resume only notes the request; the output is opened by the next emulated line, which also
  // starts again with buffer 0.
  EXPECT_EQ(output.calls, (Calls{"Close"}));
  Lines(1);
  EXPECT_EQ(output.calls, (Calls{"Close", "Open", "Queue0", "Queue1"}));
  EXPECT_EQ(renderer->currentBuffer, 0);
  EXPECT_TRUE(output.isOpen);

  // Resuming an output that is open does not open it a second time.
  renderer->Resume();
  Lines(2);
  EXPECT_EQ(std::count(output.calls.begin(), output.calls.end(), "Open"), 1);
}

TEST_F(AudioStreamTest, VolumeHistoryRunsOnWhileTheOutputIsClosed) {
  renderer->Pause();
  renderer->WriteRegister(24, 9);
  Lines(700);
  // The history is a ring of 624 entries, so after 700 lines the write position has wrapped once
  // and stands at 76.
  EXPECT_EQ(renderer->historyIndex, 700 - 624);
  EXPECT_EQ(renderer->volumeHistory[0], 9);
}

TEST_F(AudioStreamTest, DestructionClosesAnOpenOutputOnly) {
  renderer.reset();
  EXPECT_EQ(output.calls.back(), "Close");
  EXPECT_FALSE(output.isOpen);

  test::FakeAudioOutput paused;
  auto second = std::make_unique<SampleRenderer>(&paused);
  second->Pause();
  second.reset();
  // The single Close comes from Pause; destroying the renderer afterwards must not add another.
  EXPECT_EQ(paused.calls, (Calls{"Open", "Queue0", "Queue1", "Close"}));
}

TEST(AudioStreamFailures, AFailedOpenStaysSilentAndIsRetriedOnResume) {
  test::FakeAudioOutput output;
  output.openSucceeds = false;
  SampleRenderer renderer(&output);
  EXPECT_EQ(output.calls, (Calls{"Open"}));
  EXPECT_FALSE(renderer.audioOpen);
  output.done[0] = true;
  for (int i = 0; i < 10; ++i) renderer.EmulateLine();
  // After a failed open no buffer is queued or queried, and Pause has nothing to close. Only
  // Resume leads to another attempt.
  EXPECT_EQ(output.doneQueries, 0);
  renderer.Pause();
  EXPECT_EQ(output.calls, (Calls{"Open"}));

  output.openSucceeds = true;
  renderer.Resume();
  renderer.EmulateLine();
  EXPECT_EQ(output.calls, (Calls{"Open", "Open", "Queue0", "Queue1"}));
}

TEST(AudioStreamFailures, WithoutAnOutputTheRendererStillDecodesButNeverPlays) {
  SampleRenderer renderer(nullptr);
  EXPECT_FALSE(renderer.ready);
  renderer.Pause();
  renderer.Resume();
  renderer.WriteRegister(24, 15);
  for (int i = 0; i < 1000; ++i) renderer.EmulateLine();
  EXPECT_FALSE(renderer.audioOpen);
  // With no output to open, Resume must not leave a request pending, while register writes still
  // take effect.
  EXPECT_FALSE(renderer.reopenRequested);
  EXPECT_EQ(renderer.masterVolume, 15);
}

}  // namespace
}  // namespace kolvo
