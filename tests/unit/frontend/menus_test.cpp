// The pause menu, the settings tabs, the file browser, the disk picker and
// the autostart, driven by button presses as a person would.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cpu/main_cpu.h"
#include "drives/serial_bus.h"
#include "front_end_fixture.h"
#include "frontend/browser.h"
#include "frontend/console_front_end.h"

namespace kolvo {
namespace {

namespace fs = std::filesystem;
using test::FrontEndRig;
using test::TemporaryFolder;

std::string ReadText(const std::string& path) {
  // A file that cannot be opened gives an empty text, so the searches below fail as ordinary
  // expectations.
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A D64 image whose directory holds a SEQ file, then a PRG.
void WriteDisk(const std::string& path, bool withFiles = true) {
  // A D64 of 35 tracks holds 683 sectors of 256 bytes, 174,848 in all. Without files the size is
  // right but the directory is blank, which is a different case from a file that is no image.
  std::vector<char> bytes(174'848, 0);
  if (withFiles) {
    const auto file = [&](int slot, char type, const char* name) {
      // Tracks 1 to 17 have 21 sectors each, so track 18 starts at 357 x 256 = $16500. The
      // directory begins one sector later with 32 bytes per entry; slot 1 is at $16620.
      char* entry = &bytes[0x16500 + 256 + 32 * slot];
      entry[2] = type;
      const int length = static_cast<int>(std::strlen(name));
      // Names fill 16 bytes and are padded with $A0, the shifted space. The padding must not turn
      // up in the LOAD command that is made from the name.
      for (int i = 0; i < 16; ++i) entry[5 + i] = i < length ? name[i] : '\xA0';
    };
    file(0, '\x81', "NOTES");
    file(1, '\x82', "GAME");
  }
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Queued(const TypeQueue& queue) {
  // Reads from a copy, because Advance removes characters and the front end's own queue has to
  // stay as it is.
  TypeQueue copy = queue;
  std::string text;
  while (!copy.Empty()) {
    text += static_cast<char>(copy.Next());
    copy.Advance();
  }
  return text;
}

// Fixture that works the menus by button taps and checks the state behind them. It gives no
// character ROM, since these tests do not look at the picture.
struct MenuTest : ::testing::Test {
  MenuTest() { rig = std::make_unique<FrontEndRig>("", nullptr, card.path); }
  FrontEndState& state() { return rig->state; }
  ConsoleFrontEnd& frontEnd() { return rig->frontEnd(); }
  Machine& machine() { return *rig->machine; }
  void Tap(uint32_t button, int times = 1) { rig->Tap(button, times); }
  // START, SETTINGS, then R to the tab.
  void OpenSettings(int tab) {
    // Expects the menu to be closed. START opens it with the cursor on RETURN, one step down is
    // SETTINGS, and the settings open on DISK, so `tab` presses of R reach the wanted tab.
    Tap(ButtonStart);
    Tap(ButtonDown);
    Tap(ButtonA);
    Tap(ButtonR, tab);
  }
  // The machine after a reset, back at BASIC's prompt: a frame later, the
  // KERNAL in its loop that waits for a key.
  void AtPrompt() {
    machine().frameCount += 1;
    // The helper runs no code; it writes the signs of a waiting prompt by hand. $C6 counts the
    // keys in the KERNAL's keyboard buffer, and zero means that nothing is waiting to be read.
    machine().cpu->pc = 0xE5CD;
    machine().ram[0xC6] = 0;
  }
  // An item of the DISK tab that opens the browser.
  void OpenBrowserItem(int item) {
    // Items count from 0: 1 starts a disk image, 2 mounts one, 3 loads a snapshot.
    OpenSettings(kTabDisk);
    Tap(ButtonDown, item);
    Tap(ButtonA);
  }
  // Moves the browser's cursor onto an entry and chooses it.
  void Choose(const std::string& name) {
    int row = -1;
    for (size_t i = 0; i < state().entries.size(); ++i) {
      if (state().entries[i].name == name) row = static_cast<int>(i);
    }
    // An ASSERT leaves this helper but not the test that called it, so the expectations after a
    // failed choice still run.
    ASSERT_GE(row, 0) << name << " is not listed";
    // As many steps up as there are entries reach the top from any row, since the cursor stops
    // there. The steps down can then be counted from 0.
    Tap(ButtonUp, static_cast<int>(state().entries.size()));
    Tap(ButtonDown, row);
    Tap(ButtonA);
  }

  TemporaryFolder card;
  std::unique_ptr<FrontEndRig> rig;
};

TEST_F(MenuTest, StartPausesOnlyReturnCloses) {
  Tap(ButtonStart);
  EXPECT_TRUE(state().menuOpen);
  EXPECT_TRUE(machine().paused);
  EXPECT_EQ(state().menuLevel, 0);
  EXPECT_EQ(state().menuCursor, 0);
  Tap(ButtonB);
  Tap(ButtonStart);
  EXPECT_TRUE(state().menuOpen) << "B and START leave the pause menu open";
  EXPECT_EQ(state().menuLevel, 0);
  // More steps than there are items: the cursor stops at EXIT and does not wrap round to RETURN.
  Tap(ButtonDown, 6);
  EXPECT_EQ(state().menuCursor, 3);
  Tap(ButtonUp, 6);
  EXPECT_EQ(state().menuCursor, 0);
  Tap(ButtonA);
  EXPECT_FALSE(state().menuOpen);
  EXPECT_FALSE(machine().paused);
}

TEST_F(MenuTest, TabsSwitchWithTheShoulderButtonsAndBGoesBack) {
  OpenSettings(kTabDisk);
  EXPECT_EQ(state().menuLevel, 1);
  EXPECT_EQ(state().currentTab, kTabDisk);
  // The last item of each tab, counted from 0. ABOUT has nothing to choose, so its cursor stays at
  // 0.
  const int limits[kTabCount] = {4, 3, 4, 0};
  for (int tab = 0; tab < kTabCount; ++tab) {
    EXPECT_EQ(state().menuCursor, 0);
    Tap(ButtonDown, 9);
    EXPECT_EQ(state().menuCursor, limits[tab]) << "tab " << tab;
    Tap(ButtonR);
  }
  EXPECT_EQ(state().currentTab, kTabAbout) << "R stops at ABOUT";
  Tap(ButtonL, 6);
  EXPECT_EQ(state().currentTab, kTabDisk) << "L stops at DISK";
  Tap(ButtonDown, 2);
  Tap(ButtonB);
  EXPECT_TRUE(state().menuOpen);
  EXPECT_EQ(state().menuLevel, 0);
  // The pause menu shows the number the cursor had on the tab, here 2, and not 1 for SETTINGS,
  // through which the tab was entered.
  EXPECT_EQ(state().menuCursor, 2);
}

TEST_F(MenuTest, ScreenTabHasTwoColumnsAndSetsThePictureMode) {
  OpenSettings(kTabScreen);
  Tap(ButtonDown);
  struct Move {
    uint32_t button;
    int cursor;
  };
  // Left and right move by three and are held within 0 to 4: 1 + 3 = 4, 4 + 3 stops at 4, 4 - 3 =
  // 1, and 1 - 3 stops at 0. That is why LEFT in the left column still moves the cursor up to the
  // first choice.
  for (const Move move : {Move{ButtonRight, 4}, {ButtonRight, 4}, {ButtonLeft, 1}, {ButtonLeft, 0}, {ButtonRight, 3},
                          {ButtonDown, 4}, {ButtonLeft, 1}}) {
    Tap(move.button);
    EXPECT_EQ(state().menuCursor, move.cursor);
  }
  for (int choice = 3; choice >= 0; --choice) {
    // Four steps up reach the top from any choice, so the steps down count from 0 each time.
    Tap(ButtonUp, 4);
    Tap(ButtonDown, choice);
    Tap(ButtonA);
    EXPECT_EQ(CurrentSettings.Zoom, choice);
  }
  Tap(ButtonDown, 4);
  Tap(ButtonA);
  EXPECT_EQ(CurrentSettings.Scale, 1);
  Tap(ButtonA);
  EXPECT_EQ(CurrentSettings.Scale, 0);
}

TEST_F(MenuTest, ControlsTabCyclesTheButtonsThroughAllValues) {
  OpenSettings(kTabControls);
  const int port = frontEnd().joystickPort;
  Tap(ButtonA);
  EXPECT_EQ(frontEnd().joystickPort, 1 - port);
  Tap(ButtonDown);  // X
  CurrentSettings.ButtonX = 5;
  Tap(ButtonA);
  EXPECT_EQ(CurrentSettings.ButtonX, 6);
  // The values run from 0 to 69, the keys followed by the joystick directions. One press has
  // already gone from 5 to 6, and 69 more make the full round of 70.
  Tap(ButtonA, 69);
  EXPECT_EQ(CurrentSettings.ButtonX, 5) << "70 presses come round to where they started";
  CurrentSettings.ButtonX = 69;
  Tap(ButtonA);
  EXPECT_EQ(CurrentSettings.ButtonX, 0);
  Tap(ButtonDown, 2);  // B
  Tap(ButtonA);
  EXPECT_EQ(CurrentSettings.ButtonB, 1);
}

TEST_F(MenuTest, TrueDriveEmulationSwitchesPatchesAndWritesThePreferences) {
  const std::string prefs = card.path + "/c64/prefs.ini";
  ASSERT_FALSE(fs::exists(card.path + "/c64")) << "the folder is made when the file is written";
  // The KERNAL ROM is mapped at $E000, so address $ED40 is offset $0D40 in the array. This byte is
  // patched for the DOS-level drives and restored for the processor-level drive.
  const uint8_t* trap = machine().kernalRom.get() + (0xED40 - 0xE000);
  OpenSettings(kTabDisk);
  // Gives the queue something to lose: text still waiting to be typed must not survive a change of
  // drive mode.
  frontEnd().typeQueue.TypeString("LIST\r");
  Tap(ButtonA);
  EXPECT_TRUE(CurrentSettings.Emul1541Proc);
  EXPECT_EQ(trap[0], 0x78) << "the KERNAL's own serial routine back in place";
  EXPECT_TRUE(frontEnd().typeQueue.Empty());
  EXPECT_NE(ReadText(prefs).find("Emul1541Proc = TRUE\n"), std::string::npos);
  Tap(ButtonA);
  EXPECT_FALSE(CurrentSettings.Emul1541Proc);
  EXPECT_EQ(trap[0], 0xF2) << "the trap";
  EXPECT_NE(ReadText(prefs).find("Emul1541Proc = FALSE\n"), std::string::npos);
}

TEST_F(MenuTest, AMountedDiskIsStillThereAfterSwitchingTheDriveModeTwice) {
  WriteDisk(card.path + "/game.d64");
  ASSERT_TRUE(frontEnd().MountDrive8(card.path + "/game.d64"));
  ASSERT_NE(machine().serialBus->drives[0], nullptr);
  OpenSettings(kTabDisk);
  // Two presses switch the mode there and back. The disk has to be attached again after each
  // change without the user choosing it anew.
  Tap(ButtonA, 2);
  EXPECT_NE(machine().serialBus->drives[0], nullptr);
}

TEST_F(MenuTest, BrowserCursorMovesByOneAndByTenWithinTheList) {
  for (int i = 0; i < 25; ++i) std::ofstream(card.path + "/" + std::to_string(i) + ".prg") << "x";
  OpenBrowserItem(1);
  ASSERT_TRUE(state().browserOpen);
  ASSERT_EQ(state().entries.size(), 25u);
  EXPECT_EQ(state().browserMode, kBrowseImages);
  EXPECT_FALSE(state().mountOnly);
  struct Move {
    uint32_t button;
    int times, cursor;
  };
  // LEFT and RIGHT jump ten rows and stop at the ends of the 25 entries: 5 - 10 stops at 0, 10 +
  // 10 + 10 stops at 24, and 24 - 10 = 14.
  for (const Move move : {Move{ButtonDown, 5, 5}, {ButtonLeft, 1, 0}, {ButtonUp, 1, 0}, {ButtonRight, 1, 10},
                          {ButtonRight, 2, 24}, {ButtonDown, 1, 24}, {ButtonLeft, 1, 14}}) {
    Tap(move.button, move.times);
    EXPECT_EQ(state().browserCursor, move.cursor);
  }
  EXPECT_EQ(state().currentTab, kTabDisk) << "left and right move the list, not the tabs";
  Tap(ButtonB);
  EXPECT_FALSE(state().browserOpen);
  EXPECT_TRUE(state().menuOpen);
  EXPECT_EQ(state().menuLevel, 1);
}

TEST_F(MenuTest, ThePickerOpensOnTheFirstProgramAndStartsIt) {
  fs::create_directory(card.path + "/games");
  WriteDisk(card.path + "/games/game.d64");
  OpenBrowserItem(1);
  Choose("games/");
  // The browser keeps paths in the console's form with sdmc:/, whereas the mounted image is
  // recorded below under its path on the host.
  EXPECT_EQ(state().currentPath, "sdmc:/games/");
  EXPECT_EQ(state().entries[0].name, "../");
  Choose("game.d64");
  ASSERT_TRUE(state().diskPickerOpen);
  // The cursor starts on the first entry that can be run. NOTES in row 0 is a SEQ file, so row 1
  // is chosen.
  EXPECT_EQ(state().diskPickerCursor, 1) << "on GAME, past the SEQ file";
  Tap(ButtonB);
  EXPECT_FALSE(state().diskPickerOpen);
  EXPECT_FALSE(state().browserOpen) << "B goes back to the DISK tab";
  EXPECT_TRUE(state().menuOpen);

  // The cursor still stands on START DISK IMAGE and the browser comes back in the folder it was
  // left in, so the image can be chosen without entering games/ again.
  Tap(ButtonA);
  Choose("game.d64");
  ASSERT_TRUE(state().diskPickerOpen);
  Tap(ButtonA);
  EXPECT_FALSE(state().menuOpen);
  EXPECT_FALSE(state().diskPickerOpen);
  EXPECT_FALSE(machine().paused);
  EXPECT_TRUE(state().autostartPending);
  // Nothing is loaded yet: the choice only stores the keystrokes to be typed later. Each \r is the
  // RETURN key.
  EXPECT_EQ(state().autostartCommand, "LOAD\"GAME\",8\rRUN\r");
  EXPECT_EQ(std::string(CurrentSettings.DrivePath8), card.path + "/games/game.d64");
  EXPECT_NE(machine().serialBus->drives[0], nullptr);
}

TEST_F(MenuTest, ImagesWithoutFilesOrUnreadableOpenNoPicker) {
  WriteDisk(card.path + "/empty.d64", false);
  std::ofstream(card.path + "/junk.d64") << "not a disk image";
  OpenBrowserItem(1);
  for (const char* name : {"empty.d64", "junk.d64"}) {
    Choose(name);
    EXPECT_FALSE(state().diskPickerOpen) << name;
    EXPECT_TRUE(state().browserOpen) << name;
  }
  // An image that is refused must not be recorded as drive 8's disk either.
  EXPECT_EQ(CurrentSettings.DrivePath8[0], 0);
}

TEST_F(MenuTest, MountOnlyMountsWithoutAutostartAndSaveSnapshotFollowsTheName) {
  // Before any choice the snapshot goes into the card's /c64/ folder.
  OpenSettings(kTabDisk);
  Tap(ButtonDown, 4);
  Tap(ButtonA);
  EXPECT_FALSE(state().menuOpen);
  EXPECT_TRUE(machine().paused) << "paused until RETURN";
  EXPECT_TRUE(fs::exists(card.path + "/c64/snapshot.fss"));
  // Saving closed the menu but left the machine paused. START opens the menu again and A on RETURN
  // lets the machine run.
  Tap(ButtonStart);
  Tap(ButtonA);

  WriteDisk(card.path + "/game.d64");
  OpenBrowserItem(2);
  EXPECT_TRUE(state().mountOnly);
  Choose("game.d64");
  EXPECT_FALSE(state().menuOpen);
  EXPECT_FALSE(state().diskPickerOpen);
  EXPECT_FALSE(state().autostartPending);
  EXPECT_EQ(std::string(CurrentSettings.DrivePath8), card.path + "/game.d64");

  OpenSettings(kTabDisk);
  Tap(ButtonDown, 4);
  Tap(ButtonA);
  // The snapshot lands beside the chosen image, under its name with the ending replaced by .FSS.
  EXPECT_TRUE(fs::exists(card.path + "/game.FSS"));
}

// What the user did and what failed is said on the screen: the mount, the
// drive mode, a snapshot saved or not (the settings page then still
// answers), the preferences not written (named by their host path).
TEST_F(MenuTest, NoticesTellWhatHappenedAndWhatFailed) {
  const auto lastNotice = [&]() {
    return state().notices.Notices().empty() ? std::string() : state().notices.Notices().back().text;
  };
  // Needs at least one notice, as back() on an empty list is undefined. It is called after a
  // failure that has to leave one.
  const auto lastKind = [&]() { return state().notices.Notices().back().kind; };
  fs::create_directory(card.path + "/games");
  WriteDisk(card.path + "/games/game.d64");
  OpenBrowserItem(2);
  Choose("games/");
  Choose("game.d64");
  EXPECT_EQ(lastNotice(), "drive 8: game.d64");

  // The folder of the chosen disk is gone: the snapshot cannot be written
  // beside it.
  fs::remove_all(card.path + "/games");
  OpenSettings(kTabDisk);
  Tap(ButtonDown, 4);
  // Caught so that the expected complaint can be checked; the same failure must also appear as a
  // notice on the screen.
  testing::internal::CaptureStderr();
  Tap(ButtonA);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot write the snapshot " + card.path + "/games/game.FSS: the folder"), std::string::npos)
      << said;
  EXPECT_EQ(lastKind(), NoticeKind::Problem);
  EXPECT_TRUE(state().menuOpen) << "the settings page stays";
  Tap(ButtonUp);
  EXPECT_EQ(state().menuCursor, 3) << "and answers the buttons";

  // The drive mode's switch says what it did; the preferences cannot be
  // written where a file stands in for the c64 folder.
  fs::remove_all(card.path + "/c64");
  // A plain file named c64 makes it impossible to create the folder of that name, and so forces
  // the writing of the preferences to fail.
  std::ofstream(card.path + "/c64") << "in the way";
  Tap(ButtonUp, 3);
  testing::internal::CaptureStderr();
  Tap(ButtonA);
  const std::string prefsSaid = testing::internal::GetCapturedStderr();
  EXPECT_NE(prefsSaid.find("cannot write the preferences " + card.path + "/c64/prefs.ini"), std::string::npos)
      << prefsSaid;
  bool toldTheMode = false;
  // Searches all the notices, because the failed preferences are reported by the same press and
  // the drive mode's message need not be the last.
  for (const auto& notice : state().notices.Notices()) {
    toldTheMode |= notice.text.rfind("TRUE DRIVE EMULATION on", 0) == 0;
  }
  EXPECT_TRUE(toldTheMode);
  Tap(ButtonA);  // and back

  // Saved: said so, with the file.
  fs::remove(card.path + "/c64");
  // The snapshot's place still follows the disk chosen earlier, so its folder has to exist again
  // for the saving to succeed.
  fs::create_directory(card.path + "/games");
  Tap(ButtonDown, 4);
  Tap(ButtonA);
  EXPECT_FALSE(state().menuOpen);
  EXPECT_EQ(lastNotice().rfind("snapshot saved: ", 0), 0u) << lastNotice();
}

TEST_F(MenuTest, LoadSnapshotListsSnapshotsAndLoadsTheChosenOne) {
  ASSERT_TRUE(machine().SaveSnapshot(card.path + "/saved.fss"));
  std::ofstream(card.path + "/broken.fss") << "not a snapshot";
  std::ofstream(card.path + "/game.prg") << "xyz";
  // Keeps the first 1000 bytes of a good snapshot. The file begins correctly and breaks off later,
  // which is a different failure from broken.fss with its wrong beginning.
  std::vector<char> start(1000);
  std::ifstream(card.path + "/saved.fss", std::ios::binary).read(start.data(), 1000);
  std::ofstream(card.path + "/cut.fss", std::ios::binary).write(start.data(), 1000);
  OpenBrowserItem(3);
  EXPECT_EQ(state().browserMode, kBrowseSnapshots);
  EXPECT_EQ(state().entries.size(), 3u) << "snapshots only";
  testing::internal::CaptureStderr();
  Choose("broken.fss");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("broken.fss: not a snapshot"), std::string::npos);
  ASSERT_FALSE(state().notices.Notices().empty());
  EXPECT_EQ(state().notices.Notices().back().kind, NoticeKind::Problem);
  EXPECT_TRUE(state().browserOpen) << "the browser stays for another choice";
  EXPECT_TRUE(machine().paused);

  // A file cut short is refused whole and told on screen: the program in
  // memory stays.
  machine().ram[0x0801] = 0xA5;
  Choose("cut.fss");
  EXPECT_EQ(state().notices.Notices().back().text, card.path + "/cut.fss: file ends inside main RAM");
  EXPECT_EQ(machine().ram[0x0801], 0xA5);
  // No reset was asked for and the marked byte is still there, so the file is found to be short
  // before any of it is put into the machine.
  EXPECT_FALSE(machine().cpu->resetRequest);
  EXPECT_TRUE(state().browserOpen) << "the browser stays for another choice";
  Choose("saved.fss");
  EXPECT_FALSE(state().menuOpen);
  EXPECT_EQ(state().chosenFile, card.path + "/saved.fss");
}

TEST_F(MenuTest, AFolderThatCannotBeOpenedClosesTheBrowser) {
  fs::create_directory(card.path + "/gone");
  std::ofstream(card.path + "/x.prg") << "xyz";
  OpenBrowserItem(1);
  // Removed after the list was read, so the entry is still shown but can no longer be opened.
  fs::remove(card.path + "/gone");
  Choose("gone/");
  EXPECT_FALSE(state().browserOpen);
  EXPECT_TRUE(state().menuOpen);
  EXPECT_EQ(state().currentPath, "sdmc:/") << "the browser opens where it can again";
  Tap(ButtonA);
  EXPECT_TRUE(state().browserOpen);
}

TEST_F(MenuTest, FoldersDeeperThanThePathAreRefusedAndTheListStaysUsable) {
  // Each level adds 120 letters and a slash to the 6 characters of "sdmc:/". Two levels give 6 +
  // 242 = 248; the third would make 369 and is refused with path and list unchanged.
  const std::string name(120, 'd');
  fs::create_directories(card.path + "/" + name + "/" + name + "/" + name);
  OpenBrowserItem(1);
  Choose(name + "/");
  Choose(name + "/");
  const std::string path = state().currentPath;
  EXPECT_EQ(path.size(), 6u + 2 * 121);
  testing::internal::CaptureStderr();
  Choose(name + "/");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("too long"), std::string::npos);
  EXPECT_EQ(state().currentPath, path);
  EXPECT_TRUE(state().browserOpen);
  Choose("../");
  EXPECT_EQ(state().currentPath.size(), 6u + 121);
}

TEST_F(MenuTest, AProgramIsPlacedAndRunASecondAfterItWasChosen) {
  // 10 REM, at BASIC's start; and one for $C000.
  const std::vector<uint8_t> basic = {0x01, 0x08, 0x07, 0x08, 0x0A, 0x00, 0x8F, 0x00, 0x00, 0x00};
  std::ofstream(card.path + "/basic.prg", std::ios::binary)
      .write(reinterpret_cast<const char*>(basic.data()), static_cast<std::streamsize>(basic.size()));
  // The explicit length is needed because the first byte is zero and would end a C string. After
  // the load address $C000 come three bytes, so the end address is $C003.
  std::ofstream(card.path + "/code.prg", std::ios::binary) << std::string("\x00\xC0\xEA\xEA\x60", 5);
  Machine& m = machine();
  // BASIC itself does not run here, so its pointers are set by hand, low byte first: start of the
  // program at $2B, start of the variables at $2D.
  m.ram[0x2B] = 0x01;  // BASIC's program starts at $0801
  m.ram[0x2C] = 0x08;
  m.ram[0x2D] = 0x03;
  m.ram[0x2E] = 0x08;

  OpenBrowserItem(1);
  Choose("basic.prg");
  EXPECT_TRUE(state().autostartPending);
  EXPECT_EQ(state().autostartCommand, "RUN\r");
  rig->Step();
  EXPECT_NE(m.ram[0x0805], 0x8F) << "nothing placed before the second has passed";
  // Moves the clock past the one second wait without running the machine. The next step resets the
  // machine, and the program has to wait again until the prompt is back, since a reset would undo
  // what was placed earlier.
  m.totalCycles += Machine::kCyclesPerSecond + 1000;
  rig->Step();
  EXPECT_TRUE(state().autostartPending) << "the machine was reset and has not come to its prompt";
  AtPrompt();
  rig->Step();
  EXPECT_FALSE(state().autostartPending);
  EXPECT_EQ(m.ram[0x0805], 0x8F);
  // The file has a two byte load address and eight bytes of program, so the program ends at $0801
  // + 8 = $0809. REM, the fifth of those eight bytes, is the $8F at $0805.
  EXPECT_EQ(m.ram[0x2D] | m.ram[0x2E] << 8, 0x0801 + 8) << "variables start after the program";
  EXPECT_EQ(m.ram[0xAE] | m.ram[0xAF] << 8, 0x0801 + 8) << "LOAD's end address";
  EXPECT_EQ(Queued(frontEnd().typeQueue), "RUN\r");

  OpenBrowserItem(1);
  Choose("code.prg");
  m.totalCycles += Machine::kCyclesPerSecond + 1000;
  AtPrompt();
  rig->Step();
  EXPECT_EQ(m.ram[0xC002], 0x60);
  // The value is left from the first program. Had code.prg moved the pointer, it would read $C003.
  EXPECT_EQ(m.ram[0x2D] | m.ram[0x2E] << 8, 0x0809) << "a program elsewhere leaves BASIC's pointers alone";
  EXPECT_EQ(m.ram[0xAE] | m.ram[0xAF] << 8, 0xC003);
}

TEST_F(MenuTest, DroppedFilesStartAsIfChosenAndUnknownOnesChangeNothing) {
  std::ofstream(card.path + "/notes.txt") << "text";
  std::ofstream(card.path + "/game.prg") << "xyz";
  Tap(ButtonStart);
  testing::internal::CaptureStderr();
  // A dropped file is taken up by the next step. The menu is open at this point, so the test also
  // shows that a refused file leaves it open and an accepted one closes it.
  rig->console.DropFile(card.path + "/notes.txt");
  rig->Step();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("notes.txt"), std::string::npos);
  EXPECT_TRUE(state().menuOpen);
  EXPECT_FALSE(state().autostartPending);
  EXPECT_EQ(CurrentSettings.DrivePath8[0], 0);

  rig->console.DropFile(card.path + "/game.prg");
  rig->Step();
  EXPECT_FALSE(state().menuOpen);
  EXPECT_FALSE(machine().paused);
  EXPECT_TRUE(state().autostartPending);
  EXPECT_EQ(state().autostartCommand, "RUN\r");
  EXPECT_EQ(state().chosenFile, card.path + "/game.prg");
  Tap(ButtonStart);
  EXPECT_FALSE(state().menuOpen) << "the menu waits for the autostart";
  EXPECT_FALSE(machine().paused);
}

TEST_F(MenuTest, FastForwardWhileLIsHeld) {
  state().savedSkipFrames = 2;
  // The argument holds L for this one step, and the step without an argument lets it go.
  rig->Step(ButtonL);
  EXPECT_TRUE(machine().fastForward);
  EXPECT_EQ(CurrentSettings.SkipFrames, 100);
  rig->Step();
  EXPECT_FALSE(machine().fastForward);
  EXPECT_EQ(CurrentSettings.SkipFrames, 2);
}

TEST_F(MenuTest, ExitWritesThePreferencesAndTheContinuationSnapshot) {
  // A value that has to find its way into the file, so that reading it back proves the preferences
  // were written at exit.
  CurrentSettings.ButtonY = 12;
  Tap(ButtonStart);
  Tap(ButtonDown, 3);
  Tap(ButtonA);
  EXPECT_TRUE(machine().quitRequested);
  // Read into a separate object, because CurrentSettings still holds the 12 and would prove
  // nothing.
  Settings read;
  read.LoadFromFile(card.path + "/c64/prefs.ini");
  EXPECT_EQ(read.ButtonY, 12);
  const std::string snapshot = ReadText(card.path + "/c64/continue.fss");
  EXPECT_EQ(snapshot.substr(0, 13), "KolvoSnapshot");
  // No temporary file may be left beside the finished preferences.
  EXPECT_FALSE(fs::exists(card.path + "/c64/prefs.ini.tmp"));
}

TEST(CardPreferences, ReadOnlyWhenThereAndWrittenWithTheFolderMade) {
  TemporaryFolder card;
  const CardRoot root(card.path);
  CurrentSettings = Settings();
  EXPECT_FALSE(LoadCardPreferences(root));
  CurrentSettings.Zoom = 3;
  ASSERT_TRUE(SaveCardPreferences(root));
  // Back to the defaults, so the 3 checked next can have come only from the file.
  CurrentSettings = Settings();
  EXPECT_TRUE(LoadCardPreferences(root));
  EXPECT_EQ(CurrentSettings.Zoom, 3);
  // A card whose own folder is missing gets nothing made.
  EXPECT_FALSE(SaveCardPreferences(CardRoot(card.path + "/missing")));
  EXPECT_FALSE(fs::exists(card.path + "/missing"));
  // CurrentSettings is global and shared by the tests of the program, so it is put back for those
  // that follow.
  CurrentSettings = Settings();
}

}  // namespace
}  // namespace kolvo
