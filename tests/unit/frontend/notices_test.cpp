// Notices at the foot of the top screen, and the checks that say why a
// user's file cannot be used.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "front_end_fixture.h"
#include "frontend/file_check.h"
#include "frontend/notices.h"
#include "roms/firmware.h"

namespace kolvo {
namespace {

using test::FrontEndRig;
using test::PixelAt;
using test::TemporaryFolder;

// A notice's time runs from the first Shown after it was posted, not from Post. Both notices first
// show at 1000 with 100 to run, so they end at 1100. Posting "first" again adds no second line: it
// moves behind "second", and its time starts afresh at the next Shown, at 1050, to end at 1150.
TEST(NoticeBoard, LinesLastTheirTimeAndTheNewestStay) {
  NoticeBoard board;
  board.Post(NoticeKind::Info, "first", 100);
  board.Post(NoticeKind::Problem, "second", 100);
  EXPECT_FALSE(board.Expire(1000)) << "not yet shown: their time has not begun";
  board.Shown(1000);
  board.Post(NoticeKind::Info, "first", 100);  // again: renewed, now the newest
  board.Shown(1050);
  ASSERT_EQ(board.Lines().size(), 2u);
  EXPECT_EQ(board.Lines()[0].text, "second");
  EXPECT_EQ(board.Lines()[1].text, "first");
  // The end is inclusive: 1000 + 100 gives 1100, so 1099 removes nothing and 1100 does. Expire
  // returns true when it has dropped a line.
  EXPECT_FALSE(board.Expire(1099));
  EXPECT_TRUE(board.Expire(1100));
  ASSERT_EQ(board.Lines().size(), 1u);
  EXPECT_EQ(board.Lines()[0].text, "first");
  EXPECT_TRUE(board.Expire(1150));
  EXPECT_TRUE(board.Empty());

  // A long text wraps; beyond three lines the oldest go; the steady line
  // always shows first.
  board.SetSteady("FAST-FORWARD");
  // The board is empty by now, so the steady line and this one text have to share the three lines.
  // The text needs more than the two that are left, and its head is what gets lost.
  board.Post(NoticeKind::Problem,
             "cannot write the snapshot /home/someone/.local/share/kolvo/sd/games/a very long name.FSS: "
             "the folder does not exist",
             100);
  const std::vector<NoticeBoard::Line> lines = board.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "FAST-FORWARD");
  for (const auto& line : lines) EXPECT_LE(line.text.size(), static_cast<size_t>(NoticeBoard::kLineCharacters));
  // "does not exist" is 14 characters long. The tail of a long message must survive because it
  // holds the reason.
  EXPECT_EQ(lines[2].text.substr(lines[2].text.size() - 14), "does not exist");
}

// A blank at a break is dropped, while a slash stays at the end of its line, so joined path pieces
// still give the path. "three four" (10) and "/games/some/" (12) fill their widths exactly, which
// shows the limit is inclusive. A word with no break in it is cut hard at the width.
TEST(NoticeBoard, WrapsAtBlanksAndSlashes) {
  EXPECT_EQ(WrapText("short", 10), (std::vector<std::string>{"short"}));
  EXPECT_EQ(WrapText("one two three four", 10), (std::vector<std::string>{"one two", "three four"}));
  EXPECT_EQ(WrapText("/games/some/disk.d64", 12), (std::vector<std::string>{"/games/some/", "disk.d64"}));
  EXPECT_EQ(WrapText("abcdefghijkl", 5), (std::vector<std::string>{"abcde", "fghij", "kl"}));
}

// A notice shows over the foot of the top screen, in white on red for a
// problem, and goes when its time is over; the C64's picture under it is
// untouched.
TEST(NoticeBoard, DrawnOverThePictureAndGoneAfterItsTime) {
  RomImages roms;
  std::string error;
  // The expected pixels are read from the character ROM, so without firmware there is nothing to
  // compare with.
  if (!FindRomImages("", roms, error)) GTEST_SKIP() << "no firmware images: " << error;
  FrontEndRig rig("", roms.character.data());
  rig.frontEnd().PostNotice(NoticeKind::Problem, "X");
  rig.frontEnd().DrawFrame(false);
  // DrawFrame has already put its picture on show; this further swap brings that picture round to
  // where TopBackBuffer returns it.
  rig.console.SwapBuffers();  // the front buffer is the one on show
  const uint8_t* screen = rig.console.TopBackBuffer();
  // Column 1 lies left of the text, which starts at column 4, so it shows the ground whatever the
  // letter is.
  EXPECT_EQ(PixelAt(screen, 1, 235), (Rgb{136, 0, 0})) << "the line's red ground";
  // The X glyph's first row, from column 4 of the line.
  const uint8_t* glyph = roms.character.data() + ('X' - 'A' + 1) * 8;
  // X is the 24th letter, so its screen code is 24 and its glyph starts at byte 192. Bit 7 is the
  // leftmost pixel.
  for (int column = 0; column < 8; ++column) {
    const bool set = glyph[0] & (0x80 >> column);
    EXPECT_EQ(PixelAt(screen, 4 + column, 231), set ? (Rgb{255, 255, 255}) : (Rgb{136, 0, 0})) << column;
  }
  // The notice belongs to the screen buffer only. 0xFF is not one of the sixteen colour numbers,
  // so it must not turn up in the picture's own buffer.
  for (int i = 0; i < 400 * 900; ++i) ASSERT_NE(rig.state.frameBuffer[i], 0xFF);

  // Moves the cycle counter on by seven seconds' worth instead of emulating them. Step and a fresh
  // DrawFrame must follow before the screen can show the change.
  rig.machine->totalCycles += 7 * Machine::kCyclesPerSecond;
  rig.Step();
  rig.frontEnd().DrawFrame(false);
  rig.console.SwapBuffers();
  EXPECT_NE(PixelAt(rig.console.TopBackBuffer(), 1, 235), (Rgb{136, 0, 0})) << "gone after a few seconds";
}

// The temporary stream is destroyed at the end of the statement, so the file is flushed and closed
// before a check looks at it. Writing by size keeps zero bytes.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Builds a 64-byte header followed by zeroed 256-byte blocks. The length 7 must be given because
// the signature ends in a zero byte, which would otherwise be lost and shift the track count from
// offset 7 to 6.
std::string X64(int tracks, size_t blocks) {
  std::string bytes = std::string("C\x15\x41\x64\x01\x02\x00", 7) + static_cast<char>(tracks);
  bytes.resize(64 + blocks * 256, '\0');
  return bytes;
}

TEST(FileChecks, DriveFilesSayWhatIsWrong) {
  TemporaryFolder folder;
  const std::string d = folder.path + "/";
  WriteBytes(d + "good.d64", std::string(174'848, '\0'));
  // 197,376 is 768 * 257: 768 blocks of 256 bytes with one more byte for each block.
  WriteBytes(d + "errors.d64", std::string(197'376, '\0'));
  WriteBytes(d + "good.x64", X64(35, 683));
  WriteBytes(d + "empty.d64", "");
  WriteBytes(d + "short.d64", std::string(1000, '\0'));
  WriteBytes(d + "large.d64", std::string(300'000, '\0'));
  // Lies between the smallest and the largest accepted size, so a range check alone would let it
  // through.
  WriteBytes(d + "odd.d64", std::string(180'000, '\0'));
  // Also far too short for its tracks, yet the answer must be about the track count: that is
  // judged before the length.
  WriteBytes(d + "tracks.x64", X64(80, 10));
  // 64 + 700 * 256 gives the 179,264 bytes in the message; 40 tracks need 768 blocks, 64 + 768 *
  // 256 = 196,672.
  WriteBytes(d + "cut.x64", X64(40, 700));
  WriteBytes(d + "plain.x64", std::string(1000, 'x'));
  WriteBytes(d + "disk.d81", std::string(819'200, '\0'));
  WriteBytes(d + "tape.t64", "not a tape");
  WriteBytes(d + "notes.txt", "hello");
  ASSERT_EQ(mkdir((d + "folder.d64").c_str(), 0777), 0);
  // Opening a pipe for reading blocks until a writer comes, so the check has to find out the
  // file's type before it opens anything.
  ASSERT_EQ(mkfifo((d + "pipe.d64").c_str(), 0666), 0);

  const struct {
    const char* name;
    const char* problem;  // the start of the answer; "" for none
  } cases[] = {
      {"good.d64", ""},
      {"errors.d64", ""},
      {"good.x64", ""},
      {"empty.d64", "the file is empty"},
      {"short.d64", "cut short: 1,000 bytes, where a D64 image has at least 174,848"},
      {"large.d64", "too large for a D64 image: 300,000 bytes, at most 197,376"},
      {"odd.d64", "180,000 bytes is no D64 image size"},
      {"tracks.x64", "the X64 header gives 80 tracks"},
      {"cut.x64", "X64 image cut short: 179,264 bytes of 196,672"},
      {"plain.x64", "no X64 header"},
      {"disk.d81", "a D81 image (a 1581 disk)"},
      {"tape.t64", "not a T64, LYNX or P00 archive"},
      {"notes.txt", "neither a disk image (D64, X64) nor an archive"},
      {"folder.d64", "a folder, not a file"},
      {"pipe.d64", "not a plain file"},
      {"missing.d64", "No such file or directory"},
  };
  for (const auto& c : cases) {
    const std::string problem = DriveFileProblem(d + c.name);
    // The empty answer needs its own exact comparison: rfind with an empty string at position 0
    // matches every text, so a false complaint would pass.
    if (c.problem[0] == '\0') {
      EXPECT_EQ(problem, "") << c.name;
    } else {
      // Searching backwards from position 0 can only match at the start, so the message may go on
      // after the expected words.
      EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.name << ": " << problem;
    }
  }
}

TEST(FileChecks, StartFilesByKindAndOutputsByTheirPlace) {
  TemporaryFolder folder;
  const std::string d = folder.path + "/";
  WriteBytes(d + "two.prg", "\x01\x08");
  // The length is given because the last byte is zero. Two address bytes alone are refused, and
  // one byte after them is enough.
  WriteBytes(d + "three.prg", std::string("\x01\x08\x00", 3));
  WriteBytes(d + "other.fss", "something else entirely");
  // Only the opening signature is right here; the check accepts the file without a valid body.
  WriteBytes(d + "snap.fss", "KolvoSnapshot\n...");
  EXPECT_NE(StartFileProblem(d + "two.prg", EntryKind::Program).find("too short"), std::string::npos);
  EXPECT_EQ(StartFileProblem(d + "three.prg", EntryKind::Program), "");
  EXPECT_NE(StartFileProblem(d + "other.fss", EntryKind::Snapshot).find("not a snapshot"), std::string::npos);
  EXPECT_EQ(StartFileProblem(d + "snap.fss", EntryKind::Snapshot), "");
  // Neither x.crt nor x.doc was written to the folder, so these answers come from the name's
  // ending alone.
  EXPECT_NE(StartFileProblem(d + "x.crt", EntryKind::None).find("cartridge"), std::string::npos);
  EXPECT_NE(StartFileProblem(d + "x.doc", EntryKind::None).find("not a disk image"), std::string::npos);

  EXPECT_EQ(OutputFileProblem(d + "new.png"), "");
  EXPECT_EQ(OutputFileProblem(d + "two.prg"), "") << "an existing file may be replaced";
  EXPECT_EQ(OutputFileProblem(folder.path), "a folder, not a file");
  // The complaint names the parent folder, not the whole path. The next case has a parent that
  // exists but is a plain file, which gets a different message.
  EXPECT_EQ(OutputFileProblem(d + "none/new.png"), "the folder " + d + "none does not exist");
  EXPECT_EQ(OutputFileProblem(d + "two.prg/new.png"), d + "two.prg is not a folder");
  EXPECT_EQ(OutputFileProblem(""), "no file name given");
}

}  // namespace
}  // namespace kolvo
