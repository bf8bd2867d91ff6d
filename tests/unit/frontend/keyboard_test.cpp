/*
 * Drives the on-screen keyboard through scripted input and checks which matrix presses, lock
 * states and pixels result. The first tests work without a machine: a poll turns touches, held
 * buttons and host keys into calls on a recording key matrix, and the log of those calls is
 * compared with the expected text. That matrix shares its array of held keys with the keyboard, so
 * each poll builds on the one before, and an empty poll stands for letting go. Later tests check
 * joystick bits, legends and colours, and the last ones run whole frames of a machine and look at
 * CIA 1.
 */
#include "frontend/keyboard.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cia/cia.h"
#include "front_end_fixture.h"
#include "settings/settings.h"

namespace kolvo {
namespace {

using test::PixelAt;

// Records what the keyboard does to the matrix and keeps KeysDown as CIA 1
// does.
struct RecordingMatrix final : KeyMatrixPort {
  // Keeps a reference and no copy. The fixture passes the same array to KeyboardPoll, so a press
  // recorded here is what the next poll finds held.
  explicit RecordingMatrix(std::array<bool, 256>& keys) : keysDown(keys) {}
  void PressKey(uint8_t code, bool ctrl, bool commodore) override {
    // The flags are written in a fixed order, ctrl before cbm, so code $3D with both set reads
    // "press $3D ctrl cbm". The expected logs rely on that order.
    log.push_back("press " + Hex(code) + (ctrl ? " ctrl" : "") + (commodore ? " cbm" : ""));
    keysDown[code] = true;
  }
  void ReleaseKey(uint8_t code) override {
    log.push_back("release " + Hex(code));
    keysDown[code] = false;
  }
  static std::string Hex(uint8_t code) {
    char text[8];
    // Two capital digits at least, so 0x0A becomes "$0A". With the terminator that is four
    // characters, well within the buffer.
    std::snprintf(text, sizeof text, "$%02X", code);
    return text;
  }
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    // Swapping with an empty vector clears the log, so each poll is judged by its own calls and
    // not by those of earlier polls.
    out.swap(log);
    return out;
  }
  std::array<bool, 256>& keysDown;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// `began` is true for the poll in which the finger comes down and false when the same touch goes
// on. Two polls with true in a row would be two separate touches.
ConsoleInput Touch(int x, int y, bool began) {
  ConsoleInput input;
  input.touching = true;
  input.touchBegan = began;
  input.touchX = x;
  input.touchY = y;
  return input;
}
// Sets the held buttons and leaves `pressed` alone. That is enough for mapped matrix keys; the
// RESTORE test fills in `pressed` itself, because RESTORE acts on the moment of pressing.
ConsoleInput Buttons(uint32_t held) {
  ConsoleInput input;
  input.held = held;
  return input;
}

// Fixture for the keyboard alone, without character ROM or machine. Its settings are a local
// object, so changing a button mapping here leaves the global CurrentSettings untouched. Held
// keys, locks and the picture carry over from one poll to the next within a test.
struct KeyboardTest : ::testing::Test {
  KeyboardTest() : keyboard(nullptr), matrix(keysDown), screen(Console::kBottomBytes, 0) {}
  Log Poll(const ConsoleInput& input) {
    const bool restore = keyboard.KeyboardPoll(input, settings, keysDown, matrix, screen.data());
    Log log = matrix.Take();
    // RESTORE comes back as the return value and not through the matrix. It is appended last, so
    // "restore" stands after the presses of the same poll in the expected logs.
    if (restore) log.push_back("restore");
    return log;
  }
  // A pixel of the key's face that neither edge nor legend covers.
  Rgb Face(int key) const { return PixelAt(screen.data(), KeyLayout[key].x + 1, KeyLayout[key].y + 1); }

  Settings settings;
  std::array<bool, 256> keysDown{};
  VirtualKeyboard keyboard;
  RecordingMatrix matrix;
  std::vector<uint8_t> screen;
};

constexpr Rgb kFaceUp{67, 38, 7};
constexpr Rgb kFaceDown{154, 103, 89};
// An index into KeyLayout and KeyNames, which is also what the button settings hold. It is not the
// matrix code, which for this key is $0A.
constexpr int kKeyA = 33;

TEST(KeyLayout, NamesMatchAndEveryTouchCellBelongsToAtMostOneKey) {
  // KeyNames goes on past the keys of the layout: indices 66 to 69 name joystick directions, which
  // a button can be mapped to but which have no place on the picture.
  for (int key = 0; key < kKeyCount; ++key) EXPECT_STREQ(KeyNames[key], KeyLayout[key].name);
  EXPECT_STREQ(KeyNames[66], "Joy Up");
  EXPECT_STREQ(KeyNames[69], "Joy Right");
  for (const char* name : KeyNames) EXPECT_LE(std::strlen(name), 9u) << name;

  // Each key owns exactly the cells its width gives it, and no cell is
  // claimed twice: count the cells that answer for each key.
  std::array<int, kKeyCount> cells{};
  for (int row = 0; row < kCellRows; ++row) {
    for (int column = 0; column < kCellColumns; ++column) {
      // Samples one point inside each 8 x 8 cell, three pixels from its left and top edges.
      const int key = KeyAtPoint(column * 8 + 3, kTouchTop + row * 8 + 3);
      if (key != kNoKey) ++cells[key];
    }
  }
  for (int key = 0; key < kKeyCount; ++key) {
    // A key is two cells high and its width is one pixel short of whole cells. Width 143 gives
    // (143 + 1) / 8 = 18 columns, times 2 rows is 36 cells; 31 gives 4 columns and 8 cells, 23
    // gives 3 and 6. The remaining keys cover 2 columns, so 4 cells.
    const int expected = KeyLayout[key].width == 143 ? 36 : KeyLayout[key].width == 31 ? 8 : KeyLayout[key].width == 23 ? 6 : 4;
    EXPECT_EQ(cells[key], expected) << KeyLayout[key].name;
  }
  EXPECT_EQ(KeyAtPoint(50, 186), kKeyA);
  EXPECT_EQ(KeyAtPoint(250, 170), 30);  // REST
  EXPECT_EQ(KeyAtPoint(50, 100), kNoKey);
  EXPECT_EQ(KeyAtPoint(2, 239), kNoKey);
  // Points beyond the left and right edges of the 320 pixel wide screen must be refused before
  // they are turned into a cell, or they would land in a neighbouring row or outside the table.
  EXPECT_EQ(KeyAtPoint(-1, 200), kNoKey);
  EXPECT_EQ(KeyAtPoint(320, 200), kNoKey);
  EXPECT_EQ(KeyLayout[31].code, 0x3F);
}

TEST_F(KeyboardTest, ATouchHoldsItsKeyDownUntilTheFirstPollWithoutIt) {
  keyboard.DrawBottomScreen(screen.data());
  EXPECT_EQ(Poll(Touch(50, 186, true)), (Log{"press $0A"}));
  EXPECT_TRUE(keysDown[0x0A]);
  // Released and pressed again within each poll: never up between cycles.
  EXPECT_EQ(Poll(Touch(50, 186, false)), (Log{"release $0A", "press $0A"}));
  EXPECT_TRUE(keysDown[0x0A]);
  // The poll has repainted the key in the same buffer, so the face colour tells whether the
  // picture follows the matrix.
  EXPECT_EQ(Face(kKeyA), kFaceDown);
  EXPECT_EQ(Poll(ConsoleInput{}), (Log{"release $0A"}));
  EXPECT_FALSE(keysDown[0x0A]);
  EXPECT_EQ(Face(kKeyA), kFaceUp);
  // The release was logged once, by the poll before; with nothing held there is nothing more to
  // let go.
  EXPECT_EQ(Poll(ConsoleInput{}), Log{});
}

// RESTORE is no key of the matrix: as it goes down it pulls the NMI line,
// once, whether touched or on a button; RUN/STOP may be held on a button
// meanwhile, which is how RUN/STOP+RESTORE is done on the console.
TEST_F(KeyboardTest, RestorePullsTheNmiLineOnceAndPressesNoKey) {
  EXPECT_EQ(Poll(Touch(250, 170, true)), (Log{"restore"}));
  // The touch is remembered as being on RESTORE although the matrix saw nothing, which is how the
  // next poll can tell a held RESTORE from a new one.
  EXPECT_EQ(keyboard.touchedKey, kRestoreKey);
  EXPECT_EQ(Poll(Touch(250, 170, false)), Log{}) << "held: no second pulse";
  EXPECT_EQ(Poll(ConsoleInput{}), Log{});

  settings.ButtonX = 31;  // RUN/STOP
  ConsoleInput both = Touch(250, 170, true);
  both.held = both.pressed = ButtonX;
  // A held button displaces a touched matrix key, as a later test shows, but a touched RESTORE
  // still gets through beside it. Without that the two could not be combined.
  EXPECT_EQ(Poll(both), (Log{"press $3F", "restore"}));
  EXPECT_EQ(Poll(ConsoleInput{}), (Log{"release $3F"}));

  settings.ButtonY = kRestoreKey;
  ConsoleInput button;
  button.held = button.pressed = ButtonY;
  EXPECT_EQ(Poll(button), (Log{"restore"}));
  // Still held but no longer newly pressed, as in the second poll of a long press, so no second
  // pulse may follow.
  button.pressed = 0;
  EXPECT_EQ(Poll(button), Log{});

  ConsoleInput host;
  host.restore = true;
  EXPECT_EQ(Poll(host), (Log{"restore"})) << "the host keyboard's RESTORE";
}

TEST_F(KeyboardTest, UpperHalfAndEmptyCellsPressNothing) {
  settings.ButtonX = kKeyA;
  ConsoleInput upper = Touch(50, 100, true);
  upper.held = ButtonX;
  // The button alone would press A. While the finger rests on the upper half even the mapped
  // button is ignored.
  EXPECT_EQ(Poll(upper), Log{});
  EXPECT_EQ(Poll(Touch(5, 230, true)), Log{});  // left of SPACE, no key
  EXPECT_EQ(keyboard.touchedKey, kNoKey);
}

TEST_F(KeyboardTest, ShiftLockPressesRightShiftWithEveryKey) {
  const int leftShiftX = KeyLayout[kLeftShiftKey].x + 2, shiftY = KeyLayout[kLeftShiftKey].y + 2;
  // $8F is left SHIFT's $0F with bit 7 set, and bit 7 asks for right SHIFT as well. The lock is
  // switched on before the code is built, so the key that sets it already carries the bit.
  EXPECT_EQ(Poll(Touch(leftShiftX, shiftY, true)), (Log{"press $8F"}));
  EXPECT_TRUE(keyboard.shiftLock);
  // The release must name the same code as the press, bit 7 included, or the entry for $8F would
  // stay down.
  EXPECT_EQ(Poll(ConsoleInput{}), (Log{"release $8F"}));
  EXPECT_EQ(Poll(Touch(42, 170, true)), (Log{"press $BE"}));  // Q
  EXPECT_EQ(Poll(ConsoleInput{}), (Log{"release $BE"}));
  // SHF LCK (and either SHIFT) turns it off again.
  EXPECT_EQ(Poll(Touch(34, 186, true)), (Log{"press $0F"}));
  // Switching off also comes before the code is built, which is why this key goes down as plain
  // $0F and not as $8F.
  EXPECT_FALSE(keyboard.shiftLock);
  Poll(ConsoleInput{});
  const int rightShiftX = KeyLayout[kRightShiftKey].x + 2;
  Poll(Touch(rightShiftX, shiftY, true));
  EXPECT_TRUE(keyboard.shiftLock);
  // Ends the touch, so that the next one counts as new and toggles the lock again.
  Poll(ConsoleInput{});
  Poll(Touch(rightShiftX, shiftY, true));
  EXPECT_FALSE(keyboard.shiftLock);
}

TEST_F(KeyboardTest, CtrlAndCommodoreLocksGoWithEveryPressOnlyTouchesToggleThem) {
  EXPECT_EQ(Poll(Touch(18, 170, true)), (Log{"press $3A ctrl"}));
  EXPECT_EQ(Poll(ConsoleInput{}), (Log{"release $3A"}));
  // The lock outlives the release of the CTRL key that set it; the presses that follow carry the
  // flag until CTRL is touched again.
  EXPECT_TRUE(keyboard.ctrlLock);
  EXPECT_EQ(Poll(Touch(18, 202, true)), (Log{"press $3D ctrl cbm"}));  // C=
  EXPECT_TRUE(keyboard.commodoreLock);
  Poll(ConsoleInput{});
  EXPECT_EQ(Poll(Touch(50, 186, true)), (Log{"press $0A ctrl cbm"}));
  Poll(ConsoleInput{});

  // A button mapped to CTRL holds it without toggling the lock.
  settings.ButtonB = 16;
  EXPECT_EQ(Poll(Buttons(ButtonB)), (Log{"press $3A ctrl cbm"}));
  // Repeated polls with the button held still show ctrl. If a mapped button toggled the lock, it
  // would have been switched off here.
  EXPECT_EQ(Poll(Buttons(ButtonB)), (Log{"release $3A", "press $3A ctrl cbm"}));
  EXPECT_TRUE(keyboard.ctrlLock);
}

TEST_F(KeyboardTest, MappedButtonsOverrideInTheOrderXYB) {
  settings.ButtonX = kKeyA;  // A, $0A
  settings.ButtonY = 34;     // S, $0D
  settings.ButtonB = 48;     // Z, $0C
  const struct {
    uint32_t held;
    const char* press;
  } cases[] = {
      {ButtonX, "press $0A"},           {ButtonY, "press $0D"},           {ButtonB, "press $0C"},
      {ButtonX | ButtonY, "press $0D"}, {ButtonX | ButtonB, "press $0C"}, {ButtonX | ButtonY | ButtonB, "press $0C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    EXPECT_EQ(Poll(Buttons(c.held)), (Log{c.press}));
    // Lets the key go, so that the next case's log does not begin with a release.
    Poll(ConsoleInput{});
  }
  // A touch on a key gives way to a held button.
  ConsoleInput both = Touch(200, 170, true);  // @
  both.held = ButtonY;
  EXPECT_EQ(Poll(both), (Log{"press $0D"}));
  Poll(ConsoleInput{});
  // A joystick direction names no key.
  settings.ButtonY = 66;
  EXPECT_EQ(Poll(Buttons(ButtonY)), Log{});
  // Numbers outside the key table press nothing. Taken as an index, -5 or 1000 would read outside
  // KeyLayout.
  settings.ButtonY = -5;
  EXPECT_EQ(Poll(Buttons(ButtonY)), Log{});
  settings.ButtonY = 1000;
  EXPECT_EQ(Poll(Buttons(ButtonY)), Log{});
}

TEST_F(KeyboardTest, HostKeysGoDownAndUpWithTheHostKeyboard) {
  ConsoleInput input;
  // Host keys are indexed by matrix code with bit 7 included, so $87 is an entry of its own beside
  // $07.
  input.hostKeys[0x0A] = true;
  input.hostKeys[0x87] = true;  // cursor up: CRSR down with right SHIFT
  EXPECT_EQ(Poll(input), (Log{"press $0A", "press $87"}));
  // Unlike a touched key, an unchanged host key is not released and pressed again by each poll.
  EXPECT_EQ(Poll(input), Log{});
  input.hostKeys[0x87] = false;
  // Lifting $87 lifts right SHIFT, so what is still held goes down again.
  EXPECT_EQ(Poll(input), (Log{"release $87", "press $0A"}));
  EXPECT_EQ(Poll(ConsoleInput{}), (Log{"release $0A"}));
}

TEST(ReadJoystick, DirectionsFireAndMappedButtons) {
  Settings settings;
  settings.ButtonX = 67;  // Joy Down
  settings.ButtonY = 68;  // Joy Left
  settings.ButtonB = 33;  // a key: nothing here
  // The bits are active low: idle is $FF and each direction clears one, up bit 0, down bit 1, left
  // bit 2, right bit 3, fire bit 4. Up, right and fire clear $01 + $08 + $10 = $19, leaving $E6. X
  // mapped to 67 clears the same bit as down.
  const struct {
    uint32_t held;
    uint8_t bits;
  } cases[] = {
      {0, 0xFF},          {ButtonUp, 0xFE},   {ButtonDown, 0xFD},
      {ButtonLeft, 0xFB}, {ButtonRight, 0xF7}, {ButtonA, 0xEF},
      {ButtonX, 0xFD},    {ButtonY, 0xFB},    {ButtonB, 0xFF},
      {ButtonUp | ButtonRight | ButtonA, 0xE6},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadJoystick(c.held, settings), c.bits) << "held " << c.held;
}

// The legends show what the key types under the locks: glyphs come from the
// character generator, so give one glyph per screen code a mark.
TEST(DrawKey, LegendsFollowTheLocks) {
  std::vector<uint8_t> charRom(4096, 0);
  for (uint8_t code : {0x01, 0x41, 0x70, 0x31}) std::memset(&charRom[code * 8], 0xFF, 8);  // A plain/shifted/C=, "1"
  // The keyboard reads glyphs through this pointer at each drawing, as the glyph cleared at the
  // end of the test shows, so the vector must outlive it.
  VirtualKeyboard keyboard(charRom.data());
  std::vector<uint8_t> screen(Console::kBottomBytes, 0);
  const Rgb white{255, 255, 255};
  // Redraws the key as not pressed under the current locks, then samples a point inside its
  // legend. A marked glyph has all 64 pixels set, so the sample is white when that glyph was drawn
  // and the bare face otherwise.
  auto glyphPixel = [&](int key) {
    keyboard.DrawKey(screen.data(), key, false);
    return PixelAt(screen.data(), KeyLayout[key].x + 3, KeyLayout[key].y + 4);
  };
  EXPECT_EQ(glyphPixel(kKeyA), white);  // plain A, screen code 1
  EXPECT_EQ(glyphPixel(1), white);      // "1"
  keyboard.ctrlLock = true;
  EXPECT_EQ(glyphPixel(kKeyA), kFaceUp);                  // no legend with CTRL
  EXPECT_EQ(glyphPixel(1), ScreenPalette[0]);             // colour 0 block
  EXPECT_EQ(glyphPixel(8), ScreenPalette[7]);             // colour 7 block
  // CTRL is still locked here, so these checks also show that C= takes precedence over it: the
  // number keys change from colours 0 to 7 to colours 8 to 15.
  keyboard.commodoreLock = true;
  EXPECT_EQ(glyphPixel(kKeyA), white);                    // its graphic, code $70
  EXPECT_EQ(glyphPixel(1), ScreenPalette[8]);
  EXPECT_EQ(glyphPixel(8), ScreenPalette[15]);
  // All three locks are on now and SHIFT wins over both others.
  keyboard.shiftLock = true;
  EXPECT_EQ(glyphPixel(kKeyA), white);                    // shifted, code $41
  EXPECT_EQ(glyphPixel(1), kFaceUp);                      // "!" has no mark
  std::memset(&charRom[0x41 * 8], 0, 8);
  EXPECT_EQ(glyphPixel(kKeyA), kFaceUp);
}

TEST(DrawBottomScreen, BackgroundGroovesAndKeyColours) {
  VirtualKeyboard keyboard(nullptr);
  std::vector<uint8_t> screen(Console::kBottomBytes, 0);
  keyboard.DrawBottomScreen(screen.data());
  EXPECT_EQ(PixelAt(screen.data(), 0, 0), (Rgb{0, 120, 215}));
  EXPECT_EQ(PixelAt(screen.data(), 319, 119), (Rgb{0, 120, 215}));
  // Samples of the grooved background at x = 5. Rows 141 and 142 are neighbours of different
  // colour, which pins down where one band ends.
  EXPECT_EQ(PixelAt(screen.data(), 5, 120), (Rgb{78, 71, 58}));
  EXPECT_EQ(PixelAt(screen.data(), 5, 128), (Rgb{144, 126, 96}));
  EXPECT_EQ(PixelAt(screen.data(), 5, 141), (Rgb{196, 184, 164}));
  EXPECT_EQ(PixelAt(screen.data(), 5, 142), (Rgb{172, 157, 128}));
  const KeyDefinition& a = KeyLayout[kKeyA];
  EXPECT_EQ(PixelAt(screen.data(), a.x + 1, a.y + 1), kFaceUp);
  EXPECT_EQ(PixelAt(screen.data(), a.x + 2, a.y), (Rgb{101, 56, 6}));       // light edge
  EXPECT_EQ(PixelAt(screen.data(), a.x + 14, a.y + 5), (Rgb{38, 18, 2}));   // dark edge
  EXPECT_EQ(PixelAt(screen.data(), a.x - 1, a.y + 5), (Rgb{15, 7, 1}));     // outline
  EXPECT_EQ(PixelAt(screen.data(), a.x, a.y), (Rgb{15, 7, 1}));             // corner
  EXPECT_EQ(PixelAt(screen.data(), 281, 153), (Rgb{118, 120, 114}));        // F1 face
}

// --- through the machine ----------------------------------------------------

TEST(ConsoleFrontEnd, StartUpDrawsTheKeyboardAndHandsTheMachineItsBuffers) {
  CurrentSettings = Settings();
  // A value the test can recognise: FrontEndInit must keep it aside, because fast forward
  // overwrites SkipFrames and needs the old value afterwards.
  CurrentSettings.SkipFrames = 3;
  HeadlessConsole console(CardRoot(), {});
  FrontEndState state(console, nullptr);
  ASSERT_TRUE(FrontEndInit(state));
  EXPECT_EQ(state.savedSkipFrames, 3);
  EXPECT_EQ(state.bottomScreen, console.BottomBuffer());
  EXPECT_EQ(PixelAt(console.BottomBuffer(), 0, 0), (Rgb{0, 120, 215}));
  EXPECT_EQ(PixelAt(console.BottomBuffer(), KeyLayout[kKeyA].x + 1, KeyLayout[kKeyA].y + 1), kFaceUp);
  {
    // The machine lives only in this block. The frame buffer belongs to `state`, and the front end
    // just hands out its address, so destroying the machine must not free it.
    Machine machine([&](Machine& owner) { return std::make_unique<ConsoleFrontEnd>(owner, state); });
    EXPECT_EQ(machine.frontEnd->GetFrameBuffer(), state.frameBuffer.get());
    EXPECT_EQ(machine.frontEnd->Audio(), &console.Audio());
  }
  EXPECT_NE(state.frameBuffer, nullptr) << "the frame buffer outlives the machine";
  CurrentSettings = Settings();
}

TEST(ConsoleFrontEnd, JoystickGoesToThePortJoystickPortNames) {
  test::FrontEndRig rig("1 press LEFT\n");
  rig.machine->OnFrameEnd(false);
  EXPECT_EQ(rig.machine->cia1->Joystick2Bits, 0xFB);
  EXPECT_EQ(rig.machine->cia1->Joystick1Bits, 0xFF);
  // LEFT is still held, so the next frame must move it to the other port and return the first one
  // to idle, $FF. Value 0 feeds port 1 and value 1 feeds port 2.
  rig.frontEnd().joystickPort = 0;
  rig.machine->OnFrameEnd(false);
  EXPECT_EQ(rig.machine->cia1->Joystick1Bits, 0xFB);
  EXPECT_EQ(rig.machine->cia1->Joystick2Bits, 0xFF);
}

TEST(ConsoleFrontEnd, LHeldFastForwardsAndReleasingItRestoresTheFrameSkip) {
  // The number in a script line is the frame it applies to: frame 1 runs normally, frame 2 sees L
  // go down, frame 3 sees it released.
  test::FrontEndRig rig("2 press L\n3 release L\n");
  rig.state.savedSkipFrames = 2;
  rig.machine->OnFrameEnd(false);
  EXPECT_FALSE(rig.machine->fastForward);
  EXPECT_EQ(CurrentSettings.SkipFrames, 2);
  rig.machine->OnFrameEnd(false);
  EXPECT_TRUE(rig.machine->fastForward);
  EXPECT_EQ(CurrentSettings.SkipFrames, 100);
  rig.machine->OnFrameEnd(false);
  EXPECT_FALSE(rig.machine->fastForward);
  EXPECT_EQ(CurrentSettings.SkipFrames, 2);
}

// The key matrix itself, once CIA 1 keeps one.
bool CiaKeepsAKeyMatrix() {
  test::FrontEndRig rig;
  // Code $01 is bit 1 of row 0. An idle row reads $FF, so any other value means that the press was
  // stored.
  rig.machine->cia1->PressKey(0x01, false, false);
  return rig.machine->cia1->KeyMatrix[0] != 0xFF;
}
// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and the test would run on.
#define REQUIRE_KEY_MATRIX() \
  if (!CiaKeepsAKeyMatrix()) GTEST_SKIP() << "CIA 1 has no key matrix yet (stand-in)"

// Bits 3 to 5 of the code choose the row and bits 0 to 2 the bit in it, and a clear bit means
// down. $3A is row 7, bit 2. The mask drops bit 7, so that flag does not disturb the row.
bool Down(const Cia1& cia, int code) { return (cia.KeyMatrix[(code >> 3) & 7] & (1 << (code & 7))) == 0; }

TEST(ConsoleFrontEnd, CtrlLockKeepsCtrlDownUntilCtrlItselfIsReleased) {
  REQUIRE_KEY_MATRIX();
  test::FrontEndRig rig(
      "1 touch 18 170\n3 untouch\n"   // CTRL: lock on
      "5 touch 50 186\n7 untouch\n"   // A, with CTRL
      "9 touch 18 170\n11 untouch\n"  // CTRL: lock off
  );
  const Cia1& cia = *rig.machine->cia1;
  for (int frame = 1; frame <= 6; ++frame) rig.machine->OnFrameEnd(false);
  EXPECT_TRUE(Down(cia, 0x0A));
  EXPECT_TRUE(Down(cia, 0x3A));
  rig.machine->OnFrameEnd(false);  // 7: A comes up, CTRL stays
  EXPECT_FALSE(Down(cia, 0x0A));
  EXPECT_TRUE(Down(cia, 0x3A));
  // The touch at frame 9 turns the lock off but holds CTRL itself, so the key comes up with the
  // finger at frame 11 and not before.
  for (int frame = 8; frame <= 11; ++frame) rig.machine->OnFrameEnd(false);
  EXPECT_FALSE(Down(cia, 0x3A));
  EXPECT_FALSE(rig.state.keyboard.ctrlLock);
}

TEST(ConsoleFrontEnd, ShiftLockPressesRightShiftInTheMatrix) {
  REQUIRE_KEY_MATRIX();
  test::FrontEndRig rig("1 touch 34 202\n2 untouch\n3 touch 42 170\n");  // L SHIFT, then Q
  for (int frame = 1; frame <= 3; ++frame) rig.machine->OnFrameEnd(false);
  const Cia1& cia = *rig.machine->cia1;
  // Q's code $BE splits into $3E, the key, and bit 7, which puts right SHIFT at $34 down too.
  // KeysDown keeps the unsplit code, hence the index $BE below.
  EXPECT_TRUE(Down(cia, 0x3E));
  EXPECT_TRUE(Down(cia, 0x34));
  EXPECT_TRUE(rig.frontEnd().KeysDown[0xBE]);
}

}  // namespace
}  // namespace kolvo
