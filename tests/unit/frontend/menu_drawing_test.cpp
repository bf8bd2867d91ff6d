// The menus as they appear in the frame buffer: each text at its place in
// its colour, compared cell by cell with glyphs taken from the character
// ROM here, and the highlighted item flashing.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "front_end_fixture.h"
#include "frontend/console_front_end.h"
#include "roms/firmware.h"

namespace kolvo {
namespace {

namespace fs = std::filesystem;
using test::FrontEndRig;
using test::TemporaryFolder;

constexpr int kBlue = 6;
constexpr int kLightBlue = 14;
constexpr int kWhite = 1;
// Rises from light blue to white and falls back. Each colour lasts four drawings except the last,
// which lasts one: 8 x 4 + 1 = 33 drawings for a round.
constexpr int kFlash[9] = {14, 10, 15, 7, 1, 7, 15, 10, 14};

// Fixture for the drawn menus. The expected glyphs come from the same character ROM that the front
// end draws with, so the tests compare placement, colour and choice of character, not the shape of
// the font.
struct MenuDrawingTest : ::testing::Test {
  void SetUp() override {
    std::string error;
    // Without the ROM images there is nothing to compare with. A skip in SetUp also keeps the test
    // body from running, which matters because `rig` is still null then.
    if (!FindRomImages("", roms, error)) GTEST_SKIP() << "no firmware images: " << error;
    rig = std::make_unique<FrontEndRig>("", roms.character.data(), card.path);
  }
  FrontEndState& state() { return rig->state; }
  void Tap(uint32_t button, int times = 1) { rig->Tap(button, times); }
  // One drawing without a frame of the machine, so the flash counters move by exactly the drawings
  // a test asks for.
  void Draw() { rig->frontEnd().DrawFrame(false); }
  // The frame buffer holds one colour number per pixel, 400 pixels to a row.
  uint8_t Pixel(int x, int y) const { return rig->state.frameBuffer[y * 400 + x]; }

  // The 8 x 8 pixels of a character: capitals, digits and signs from the
  // upper-case set, small letters from the lower-case set.
  const uint8_t* GlyphOf(char c) const {
    const uint8_t* font = roms.character.data();
    // Screen codes count letters from 1 and a glyph is 8 bytes, so 'A' lies at offset 8. The
    // lower-case set begins 256 glyphs later, at $800, which puts 'a' at $808.
    if (c >= 'A' && c <= 'Z') return font + (c - 'A' + 1) * 8;
    if (c >= 'a' && c <= 'z') return font + 0x800 + (c - 'a' + 1) * 8;
    if (c == '[') return font + 0x1B * 8;  // screen codes of the brackets
    if (c == ']') return font + 0x1D * 8;
    // Digits and the common signs have the same number as screen code and as character: '2' is
    // $32, at offset $190.
    return font + static_cast<uint8_t>(c) * 8;
  }
  // Every non-blank character of `text` from (x, y) on: its set pixels in
  // `colour`, the others in the menus' blue.
  ::testing::AssertionResult ShowsText(int x, int y, const std::string& text, int colour) const {
    for (size_t i = 0; i < text.size(); ++i) {
      // A space is passed over unchecked but keeps its width. In "  RETURN   " at x = 152 the R is
      // therefore looked for at 152 + 2 x 8 = 168.
      if (text[i] == ' ') continue;
      ::testing::AssertionResult cell = ShowsGlyph(x + 8 * static_cast<int>(i), y, GlyphOf(text[i]), colour);
      if (!cell) return cell << " (\"" << text << "\" character " << i << ")";
    }
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult ShowsGlyph(int x, int y, const uint8_t* glyph, int colour) const {
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        // Bit 7 of a glyph row is its leftmost pixel. Clear bits are compared as well, so
        // leftovers of another text in the same cell are noticed.
        const int expected = (glyph[row] & (0x80 >> column)) ? colour : kBlue;
        if (Pixel(x + column, y + row) != expected) {
          return ::testing::AssertionFailure() << "pixel (" << x + column << ", " << y + row << ") is colour "
                                               << int(Pixel(x + column, y + row)) << ", not " << expected;
        }
      }
    }
    return ::testing::AssertionSuccess();
  }
  // The colour the highlighted thing shows at the next drawing.
  static int FlashOf(int counter) { return kFlash[counter / 4]; }

  RomImages roms;
  TemporaryFolder card;
  // Declared last and so destroyed first, while the ROM data and the card folder it was given
  // still exist.
  std::unique_ptr<FrontEndRig> rig;
};

TEST_F(MenuDrawingTest, PauseMenuItemsAndTheirFlashing) {
  Tap(ButtonStart);
  const char* items[] = {"  RETURN   ", " SETTINGS  ", "  RESET    ", "   EXIT    "};
  // The flash runs through its nine colours over 33 drawings and starts again.
  state().pauseFlash = 0;
  // Forty drawings run past the end of one round, so the return to the first colour is covered
  // too.
  for (int drawing = 0; drawing < 40; ++drawing) {
    Draw();
    const int flash = kFlash[(drawing % 33) / 4];
    ASSERT_TRUE(ShowsText(152, 123, items[0], flash)) << "drawing " << drawing;
  }
  Tap(ButtonDown, 2);
  // The counter has to be read before Draw: the drawing uses its present value and then moves it
  // on. Read afterwards, the expected colour would be wrong at each fourth drawing.
  const int flash = FlashOf(state().pauseFlash);
  Draw();
  // Text sits on cells counted from the display window's corner at (32, 35): column 17, row 9
  // gives 32 + 136 = 168 and 35 + 72 = 107.
  EXPECT_TRUE(ShowsText(168, 107, "PAUSED", kWhite));
  for (int item = 0; item < 4; ++item) {
    EXPECT_TRUE(ShowsText(152, 123 + 8 * item, items[item], item == 2 ? flash : kLightBlue)) << item;
  }
  // The window's corner cell (14, 8) of the display window.
  EXPECT_TRUE(ShowsGlyph(144, 99, roms.character.data() + 0x70 * 8, kLightBlue));
}

TEST_F(MenuDrawingTest, DiskTab) {
  Tap(ButtonStart);
  Tap(ButtonDown);
  Tap(ButtonA);
  Tap(ButtonDown, 3);
  const char* items[] = {"TRUE DRIVE EMULATION", "START DISK IMAGE", "MOUNT DISK IMAGE", "LOAD SNAPSHOT",
                         "SAVE SNAPSHOT"};
  const int flash = FlashOf(state().settingsFlash);
  Draw();
  const char* tabs[] = {"DISK", "CONTROLS", "SCREEN", "ABOUT"};
  const int tabX[] = {40, 88, 168, 304};
  for (int tab = 0; tab < 4; ++tab) EXPECT_TRUE(ShowsText(tabX[tab], 43, tabs[tab], tab == 0 ? kWhite : kLightBlue));
  for (int item = 0; item < 5; ++item) {
    EXPECT_TRUE(ShowsText(48, 75 + 24 * item, items[item], item == 3 ? flash : kLightBlue)) << item;
  }
  // The drive-mode indicator: blank while the DOS-level drives are on.
  EXPECT_TRUE(ShowsText(224, 75, "\x20", kLightBlue));
  // ShowsText passes over blanks, so the empty indicator is checked pixel by pixel here.
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) ASSERT_EQ(Pixel(224 + column, 75 + row), kBlue);
  }
  // Set directly and not through the menu, so the picture changes but no drive is switched over.
  CurrentSettings.Emul1541Proc = true;
  Draw();
  int marked = 0;
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < 8; ++column) {
      const int colour = Pixel(224 + column, 75 + row);
      // The shape of the tick is left open: any mix of the two menu colours will do, as long as
      // more than five of the 64 pixels are set.
      ASSERT_TRUE(colour == kBlue || colour == kLightBlue);
      marked += colour == kLightBlue;
    }
  }
  EXPECT_GT(marked, 5) << "a tick while the drive runs at processor level";
}

TEST_F(MenuDrawingTest, ControlsTab) {
  // Key numbers, shown by their names further down. Y is left as it starts.
  CurrentSettings.ButtonX = 33;  // A
  CurrentSettings.ButtonB = 61;  // SPACE
  Tap(ButtonStart);
  Tap(ButtonDown);
  Tap(ButtonA);
  Tap(ButtonR);
  // Changing tabs puts the cursor back on the first item, so JOYSTICK PORT is the one expected to
  // flash.
  const int flash = FlashOf(state().settingsFlash);
  Draw();
  EXPECT_TRUE(ShowsText(88, 43, "CONTROLS", kWhite));
  EXPECT_TRUE(ShowsText(40, 43, "DISK", kLightBlue));
  const char* items[] = {"JOYSTICK PORT", "X", "Y", "B"};
  for (int item = 0; item < 4; ++item) {
    EXPECT_TRUE(ShowsText(48, 75 + 24 * item, items[item], item == 0 ? flash : kLightBlue)) << item;
  }
  EXPECT_TRUE(ShowsText(192, 75, "2", kLightBlue));
  EXPECT_TRUE(ShowsText(128, 99, "A", kLightBlue));
  EXPECT_TRUE(ShowsText(128, 123, "<-", kLightBlue));
  EXPECT_TRUE(ShowsText(128, 147, "SPACE", kLightBlue));
}

TEST_F(MenuDrawingTest, ScreenTabFramesTheSelectedChoice) {
  Tap(ButtonStart);
  Tap(ButtonDown);
  Tap(ButtonA);
  Tap(ButtonR, 2);
  const uint8_t* roundTopLeft = roms.character.data() + 0x55 * 8;
  const uint8_t* roundBottomRight = roms.character.data() + 0x4B * 8;
  struct Choice {
    int cursor, x, y;
  };
  // Choices 0 to 2 form the left column and 3 and 4 the right one. A frame is 7 cells wide and 6
  // high, so its last corner cell lies 48 pixels to the right of the first and 40 below it.
  for (const Choice choice : {Choice{0, 48, 67}, {1, 48, 115}, {2, 48, 163}, {3, 200, 67}, {4, 200, 115}}) {
    state().menuCursor = choice.cursor;
    const int flash = FlashOf(state().settingsFlash);
    Draw();
    EXPECT_TRUE(ShowsText(168, 43, "SCREEN", kWhite));
    EXPECT_TRUE(ShowsGlyph(choice.x, choice.y, roundTopLeft, flash)) << choice.cursor;
    EXPECT_TRUE(ShowsGlyph(choice.x + 48, choice.y + 40, roundBottomRight, flash)) << choice.cursor;
    // The other choices keep their frames in light blue.
    const Choice other = choice.cursor == 0 ? Choice{1, 48, 115} : Choice{0, 48, 67};
    EXPECT_TRUE(ShowsGlyph(other.x, other.y, roundTopLeft, kLightBlue)) << choice.cursor;
  }
}

TEST_F(MenuDrawingTest, AboutTabNamesTheProgram) {
  Tap(ButtonStart);
  Tap(ButtonDown);
  Tap(ButtonA);
  Tap(ButtonR, 3);
  Draw();
  EXPECT_TRUE(ShowsText(304, 43, "ABOUT", kWhite));
  EXPECT_TRUE(ShowsText(40, 43, "DISK", kLightBlue));
  // The program's name in the credits as well as in the banner.
  EXPECT_TRUE(ShowsText(32 + 6 * 8, 35 + 18 * 8, "PROGRAMMED BY THE KOLVO TEAM", 13));
}

TEST_F(MenuDrawingTest, BrowserListAndDiskPicker) {
  fs::create_directory(card.path + "/games");
  std::ofstream(card.path + "/x.prg") << "xyz";
  Tap(ButtonStart);
  Tap(ButtonDown);
  Tap(ButtonA);
  Tap(ButtonDown);
  Tap(ButtonA);
  ASSERT_TRUE(state().browserOpen);
  ASSERT_EQ(state().entries.size(), 2u);
  // The order of the two entries is not assumed; the rows are worked out from where the folder
  // turned up, and 1 - folderRow is the file's row.
  const int folderRow = state().entries[0].name == "games/" ? 0 : 1;
  state().browserCursor = 1 - folderRow;  // the file selected
  int flash = FlashOf(state().browserFlash);
  Draw();
  EXPECT_TRUE(ShowsText(48, 59, "Load Disk Image", kWhite));
  // The list stores the folder as "games/" but draws it in brackets. When not selected it is
  // white, while files are light blue.
  EXPECT_TRUE(ShowsText(48, 75 + 8 * folderRow, "[games]", kWhite));
  EXPECT_TRUE(ShowsText(48, 75 + 8 * (1 - folderRow), "x.prg", flash));
  state().browserCursor = folderRow;
  flash = FlashOf(state().browserFlash);
  Draw();
  EXPECT_TRUE(ShowsText(48, 75 + 8 * folderRow, "[games]", flash));
  EXPECT_TRUE(ShowsText(48, 75 + 8 * (1 - folderRow), "x.prg", kLightBlue));
  state().mountOnly = true;
  Draw();
  EXPECT_TRUE(ShowsText(48, 59, "Mount Disk Image", kWhite));
  state().browserMode = kBrowseSnapshots;
  Draw();
  EXPECT_TRUE(ShowsText(80, 59, "Load Save State", kWhite));

  // The picker over a disk of a SEQ and a PRG file, the PRG selected.
  DiskDirectory& disk = state().diskDirectory;
  // Filled in by hand, so the picker can be drawn without a disk image. Type $81 shows as SEQ and
  // $82 as PRG.
  disk = DiskDirectory();
  std::memcpy(disk.diskName.data(), "MY DISK", 7);
  disk.count = 2;
  std::memcpy(disk.files[0].name.data(), "NOTES", 5);
  disk.files[0].type = 0x81;
  disk.files[0].blocks = 3;
  std::memcpy(disk.files[1].name.data(), "GAME", 4);
  disk.files[1].type = 0x82;
  disk.files[1].blocks = 125;
  state().diskPickerOpen = true;
  state().diskPickerCursor = 1;
  // The picker has a flash counter of its own, apart from the browser's. Block count, name and
  // type of the selected row all take its colour.
  flash = FlashOf(state().pickerFlash);
  Draw();
  EXPECT_TRUE(ShowsText(88, 59, "MY DISK", kWhite));
  EXPECT_TRUE(ShowsText(48, 75, "3", kLightBlue));
  EXPECT_TRUE(ShowsText(88, 75, "NOTES", kLightBlue));
  EXPECT_TRUE(ShowsText(224, 75, "SEQ", kLightBlue));
  EXPECT_TRUE(ShowsText(48, 83, "125", flash));
  EXPECT_TRUE(ShowsText(88, 83, "GAME", flash));
  EXPECT_TRUE(ShowsText(224, 83, "PRG", flash));
}

}  // namespace
}  // namespace kolvo
