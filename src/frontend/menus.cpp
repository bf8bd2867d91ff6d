// The pause menu and the settings screen: their input and their pictures.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/console_front_end.h"
#include "frontend/file_check.h"
#include "frontend/glyphs.h"
#include "frontend/menu_layout.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace kolvo {

namespace {

constexpr int kPauseItemCount = 4;
constexpr int kScreenColumns = 3;  // the SCREEN tab's right column starts at choice 3
constexpr int kScreenChoices = 5;
constexpr int kButtonValues = kKeyNameCount;  // 66 keys and 4 joystick directions

// Each call advances the counter by one step, so it belongs once in a picture, not once per item.
// The counter runs from 0 to 32 and picks entries 0 to 8: every colour lasts four calls except the
// last, which has one. As the first and last entries are both 14, the wrap shows no jump.
int FlashColour(int& counter) {
  const int colour = kFlashColours[counter / 4];
  counter = counter >= 32 ? 0 : counter + 1;
  return colour;
}

// Why writing a file just failed: what is wrong with its place, else what
// the system said.
std::string WriteFailure(const std::string& path) {
  // errno is copied first, because the checks inside OutputFileProblem may overwrite it. For the
  // same reason this has to be called soon after the write that failed.
  const int error = errno;
  std::string problem = OutputFileProblem(path);
  return problem.empty() ? std::strerror(error) : problem;
}

// The cell (column, row) of the display window as a frame-buffer pixel.
int CellX(int column) { return kWindowLeft + column * 8; }
int CellY(int row) { return kWindowTop + row * 8; }

}  // namespace

// The machine stays halted from here until something resumes it, which RETURN does in
// PauseMenuAction. Level 0 is the pause menu, level 1 the settings screen; both share menuCursor.
void ConsoleFrontEnd::OpenPauseMenu() {
  machine.Pause();
  state.menuOpen = true;
  state.menuLevel = 0;
  state.menuCursor = 0;
  DrawFrame(true);
}

// Order matters: the cursor moves first, then A acts on the item it reached, then B and the
// shoulder buttons apply to whatever level A left behind. browserWasOpen covers a browser that has
// closed in the meantime, so that the press that closed it does not also choose a menu item.
void ConsoleFrontEnd::StepMenu(bool browserWasOpen) {
  const uint32_t pressed = state.input.pressed;
  if (pressed & ButtonUp) {
    if (state.browserOpen) {
      state.browserCursor = std::max(0, state.browserCursor - 1);
    } else {
      // This may leave the range for a moment, to -1 here or past the last item below; the clamp
      // after both buttons brings it back, so the cursor stops at the ends and does not wrap.
      --state.menuCursor;
    }
  }
  if (pressed & ButtonDown) {
    if (state.browserOpen) {
      // With an empty list the size less one is -1, and the outer max turns that into 0. The cast
      // comes before the subtraction because an unsigned 0 - 1 would become a huge limit.
      state.browserCursor = std::max(0, std::min(static_cast<int>(state.entries.size()) - 1, state.browserCursor + 1));
    } else {
      ++state.menuCursor;
    }
  }
  const int limit = state.menuLevel == 0 ? kPauseItemCount - 1 : kTabCursorLimit[state.currentTab];
  state.menuCursor = std::clamp(state.menuCursor, 0, limit);

  // The browser answers A itself; here B only takes it away.
  if (state.browserOpen || browserWasOpen) {
    if (pressed & ButtonB) state.browserOpen = false;
    return;
  }
  if (state.menuLevel == 1 && state.currentTab == kTabScreen) {
    // Two columns: choices 0-2 on the left, 3-4 on the right.
    if (pressed & ButtonLeft) state.menuCursor = std::max(0, state.menuCursor - kScreenColumns);
    // Right from choice 1 gives 4, its neighbour; from 2, which has none, min(4, 5) also gives 4.
    // Left from 4 gives 1, and from anywhere in the left column it goes to choice 0.
    if (pressed & ButtonRight) state.menuCursor = std::min(kScreenChoices - 1, state.menuCursor + kScreenColumns);
  }
  if (pressed & ButtonA) {
    if (state.menuLevel == 0) {
      PauseMenuAction();
    } else {
      SettingsAction();
    }
    // The action may have closed the menu or opened the browser; other buttons of the same poll
    // must not then act on a menu that is no longer in front.
    if (!state.menuOpen || state.browserOpen) return;
  }
  if ((pressed & ButtonB) && state.menuLevel == 1) {
    state.menuLevel = 0;
    // The cursor keeps its number across the change of level. Choice 4 of the DISK or SCREEN tab
    // would lie past the four pause items, so it becomes 3.
    state.menuCursor = std::min(state.menuCursor, kPauseItemCount - 1);
  }
  if (state.menuLevel == 1) {
    if ((pressed & ButtonR) && state.currentTab < kTabAbout) {
      ++state.currentTab;
      // Tabs have different cursor limits, down to 0 for ABOUT, so an old position might not exist
      // on the new tab.
      state.menuCursor = 0;
    }
    if ((pressed & ButtonL) && state.currentTab > kTabDisk) {
      --state.currentTab;
      state.menuCursor = 0;
    }
  }
}

// The case numbers are positions in kPauseItems; reordering the texts means reordering the cases.
void ConsoleFrontEnd::PauseMenuAction() {
  switch (state.menuCursor) {
    case 0:  // RETURN
      machine.Resume();
      state.menuOpen = false;
      break;
    case 1:  // SETTINGS
      state.menuLevel = 1;
      state.currentTab = kTabDisk;
      state.menuCursor = 0;
      break;
    case 2:  // RESET
      machine.Reset();
      CloseEverything();
      break;
    case 3: {  // EXIT: what the user wants kept is written first
      machine.Pause();
      std::string problem;
      if (!SaveCardPreferences(state.console.Card(), &problem)) PostNotice(NoticeKind::Problem, problem);
      std::string snapshot;
      // If the card cannot resolve the path, the unresolved one is used, so the save is still
      // tried and a failure message has a name to show.
      if (!state.console.Card().Resolve(kContinueSnapshotPath, snapshot)) snapshot = kContinueSnapshotPath;
      if (!MakeCardProgramFolder(state.console.Card()) || !machine.SaveSnapshot(snapshot)) {
        Report("cannot write the snapshot " + snapshot, WriteFailure(snapshot));
      }
      // Set whether or not the two writes worked: a failure is reported but does not keep the user
      // from leaving.
      machine.quitRequested = true;
      break;
    }
  }
}

void ConsoleFrontEnd::SettingsAction() {
  const int item = state.menuCursor;
  switch (state.currentTab) {
    case kTabDisk:
      switch (item) {
        case 0:
          ToggleTrueDriveEmulation();
          break;
        case 1:
          OpenBrowser(kBrowseImages, false);
          break;
        case 2:
          OpenBrowser(kBrowseImages, true);
          break;
        case 3:
          OpenBrowser(kBrowseSnapshots, state.mountOnly);
          break;
        case 4:
          SaveSnapshotItem();
          break;
      }
      break;
    case kTabControls:
      if (item == 0) {
        joystickPort = 1 - joystickPort;
      } else {
        // A button value is a key number (0-65) or a joystick direction (66-69). Each press moves
        // on by one, 69 goes back to 0, and a value outside the range also restarts at 0. Only
        // CurrentSettings changes here; nothing is written to the card.
        int32_t* button = item == 1 ? &CurrentSettings.ButtonX
                          : item == 2 ? &CurrentSettings.ButtonY
                                      : &CurrentSettings.ButtonB;
        *button = (*button >= kButtonValues - 1 || *button < 0) ? 0 : *button + 1;
      }
      break;
    case kTabScreen:
      if (item < 4) {
        // The first four choices are the Zoom values themselves, 0 to 3; choice 4 is a separate
        // switch for Scale.
        CurrentSettings.Zoom = item;
      } else {
        CurrentSettings.Scale = CurrentSettings.Scale != 0 ? 0 : 1;
        ClearTopScreens();
      }
      break;
    default:
      break;
  }
}

// The switch goes through the machine's settings change rather than only
// re-patching the KERNAL: the DOS-level slots are emptied for the
// processor-level drive and opened again on the way back, so a mounted disk
// is still there after switching twice.
void ConsoleFrontEnd::ToggleTrueDriveEmulation() {
  // Only switching on needs the drive ROM; switching off is possible without it.
  if (!CurrentSettings.Emul1541Proc && !state.driveRomPresent) {
    PostNotice(NoticeKind::Problem, kNoDriveRomNotice);
    return;
  }
  // The change is made on a copy, so CurrentSettings still holds the old mode while ApplySettings
  // runs. The notice and the saving below come after the assignment and see the new one.
  Settings next = CurrentSettings;
  next.Emul1541Proc = !next.Emul1541Proc;
  machine.ApplySettings(next);
  CurrentSettings = next;
  PostNotice(NoticeKind::Info, CurrentSettings.Emul1541Proc ? "TRUE DRIVE EMULATION on: the 1541 runs its own DOS"
                                                              : "TRUE DRIVE EMULATION off: drives work at DOS level");
  std::string problem;
  if (!SaveCardPreferences(state.console.Card(), &problem)) PostNotice(NoticeKind::Problem, problem);
  typeQueue.Clear();
}

void ConsoleFrontEnd::SaveSnapshotItem() {
  std::string path;
  // Without a slash, find_last_of returns npos, and adding 1 wraps to 0: the whole string is then
  // the name.
  const size_t nameStart = state.chosenFile.find_last_of('/') + 1;
  // The name itself needs four characters, so that replacing the ending cannot reach into the
  // folder part. "/c64/demo.d64" has nameStart 5 and size 13, at least 9, and becomes
  // "/c64/demo.FSS". No chosen file, or a shorter name, leads to the default path.
  if (state.chosenFile.size() >= nameStart + 4) {
    // The chosen file's name with the ending ".FSS". A chosen snapshot keeps
    // its own name: on the console's card, whose names ignore case, that is
    // the same file.
    path = state.chosenFile;
    if (state.chosenKind != EntryKind::Snapshot) path.replace(path.size() - 4, 4, ".FSS");
  } else if (!MakeCardProgramFolder(state.console.Card()) ||
             !state.console.Card().Resolve(kDefaultSnapshotPath, path)) {
    // An empty path is the mark for "no place to write" that the test below and the message rely
    // on, so anything a failed Resolve left in it is dropped.
    path.clear();
  }
  if (path.empty() || !machine.SaveSnapshot(path)) {
    // The settings screen stays and answers, so that the user can try
    // another way.
    const std::string shown = path.empty() ? std::string(kDefaultSnapshotPath) : path;
    Report("cannot write the snapshot " + shown, path.empty() ? "no card folder" : WriteFailure(path));
    return;
  }
  PostNotice(NoticeKind::Info, "snapshot saved: " + path);
  // The machine stays paused until the menu is opened and left with RETURN.
  state.menuOpen = false;
}

void ConsoleFrontEnd::DrawPauseMenu() {
  uint8_t* const frame = state.frameBuffer.get();
  const uint8_t* const font = state.charRom.data();
  // The box goes first because it clears its inside. Its top is at y 99, the title at 107, the
  // separator at 115, and the items start at 123.
  DrawBox(frame, font, kPauseLeft, kPauseTop, kPauseWidth, kPauseHeight, true);
  DrawAsciiText(frame, font, kPauseTitleX, kPauseTitleY, kPauseTitle, 1);
  const int flash = FlashColour(state.pauseFlash);
  for (int item = 0; item < kPauseItemCount; ++item) {
    DrawAsciiText(frame, font, kPauseItemX, kPauseItemY + 8 * item, kPauseItems[item],
                  item == state.menuCursor ? flash : kItemColour);
  }
}

void ConsoleFrontEnd::DrawSettingsScreen() {
  uint8_t* const frame = state.frameBuffer.get();
  const uint8_t* const font = state.charRom.data();
  const TabScreen& map = state.tabScreens[state.currentTab];
  for (int row = 0; row < TabScreen::kRows; ++row) {
    for (int column = 0; column < TabScreen::kColumns; ++column) {
      const int cell = row * TabScreen::kColumns + column;
      // The whole tab map is redrawn on each call, which wipes the previous tab's texts and frame;
      // everything below is drawn over it.
      DrawGlyph(frame, font, CellX(column), CellY(row), Glyph{0, map.codes[cell]}, map.colours[cell], kMenuBackground);
    }
  }
  for (int tab = 0; tab < kTabCount; ++tab) {
    DrawAsciiText(frame, font, kTabNameX[tab], kTabNameY, kTabNames[tab], tab == state.currentTab ? 1 : kItemColour);
  }
  const int flash = FlashColour(state.settingsFlash);
  const auto itemColour = [&](int item) { return item == state.menuCursor ? flash : kItemColour; };
  switch (state.currentTab) {
    case kTabDisk:
      for (int item = 0; item < 5; ++item) {
        DrawAsciiText(frame, font, kItemX, kItemY + kItemSpacing * item, kDiskItems[item], itemColour(item));
      }
      DrawGlyph(frame, font, kDriveModeX, kDriveModeY,
                CurrentSettings.Emul1541Proc ? glyph::kTick : Glyph{0, glyph::kSpace}, kItemColour, kMenuBackground);
      break;
    case kTabControls: {
      for (int item = 0; item < 4; ++item) {
        DrawAsciiText(frame, font, kItemX, kItemY + kItemSpacing * item, kControlsItems[item], itemColour(item));
      }
      char port[12];
      std::snprintf(port, sizeof port, "%d", joystickPort + 1);
      DrawAsciiText(frame, font, kPortX, kPortY, port, kItemColour);
      const int32_t buttons[3] = {CurrentSettings.ButtonX, CurrentSettings.ButtonY, CurrentSettings.ButtonB};
      for (int i = 0; i < 3; ++i) {
        // A value outside the table is shown as no name at all, since it would index past
        // KeyNames.
        if (buttons[i] < 0 || buttons[i] >= kButtonValues) continue;
        DrawAsciiText(frame, font, kButtonNameX, kButtonNameY[i], KeyNames[buttons[i]], kItemColour);
      }
      break;
    }
    case kTabScreen: {
      const int choice = std::clamp(state.menuCursor, 0, kScreenChoices - 1);
      const int x = choice < kScreenColumns ? kScreenFrameLeftX : kScreenFrameRightX;
      // The remainder is the row within the column: choice 4 is in the right column at row 1, so
      // its frame is at (200, 115).
      DrawRoundedFrame(frame, font, x, kScreenFrameY[choice % kScreenColumns], flash);
      break;
    }
    default:
      break;
  }
}

void DrawBox(uint8_t* frame, const uint8_t* font, int x, int y, int innerWidth, int innerHeight, bool titled) {
  // right and bottom are the positions of the last cells, not one past them, hence the <= in the
  // loops. innerHeight leaves out the title row and separator: 28 x 18 with a title makes 30 x 22
  // cells.
  const int right = x + 8 * (innerWidth + 1);
  const int bottom = y + 8 * (innerHeight + 1 + (titled ? 2 : 0));
  const auto put = [&](int px, int py, uint8_t code) {
    DrawGlyph(frame, font, px, py, Glyph{0, code}, kItemColour, kMenuBackground);
  };
  for (int py = y; py <= bottom; py += 8) {
    for (int px = x; px <= right; px += 8) {
      const bool top = py == y, low = py == bottom, left = px == x, end = px == right;
      const bool separator = titled && py == y + 16;
      uint8_t code = glyph::kSpace;
      // The top and bottom rows are tested before the sides, so that corners do not become
      // vertical lines.
      if (top) {
        code = left ? glyph::kTopLeft : end ? glyph::kTopRight : glyph::kHorizontal;
      } else if (low) {
        code = left ? glyph::kBottomLeft : end ? glyph::kBottomRight : glyph::kHorizontal;
      } else if (separator) {
        code = left ? glyph::kTeeRight : end ? glyph::kTeeLeft : glyph::kHorizontal;
      } else if (left || end) {
        code = glyph::kVertical;
      }
      put(px, py, code);
    }
  }
}

void DrawRoundedFrame(uint8_t* frame, const uint8_t* font, int x, int y, int colour) {
  constexpr int kWidth = 7, kHeight = 6;
  for (int row = 0; row < kHeight; ++row) {
    for (int column = 0; column < kWidth; ++column) {
      const bool top = row == 0, low = row == kHeight - 1, left = column == 0, end = column == kWidth - 1;
      uint8_t code;
      if (top) {
        code = left ? glyph::kRoundTopLeft : end ? glyph::kRoundTopRight : glyph::kHorizontal;
      } else if (low) {
        code = left ? glyph::kRoundBottomLeft : end ? glyph::kRoundBottomRight : glyph::kHorizontal;
      } else if (left || end) {
        code = glyph::kVertical;
      } else {
        // Inner cells are left alone, so the tab map's picture of the choice stays visible inside
        // the frame.
        continue;
      }
      DrawGlyph(frame, font, x + 8 * column, y + 8 * row, Glyph{0, code}, colour);
    }
  }
}

}  // namespace kolvo
