#pragma once

#include <cstdint>

#include "frontend/tab_screens.h"

namespace kolvo {

// Where the menus sit in the frame buffer (pixels; the display window starts
// at column 32, row 35) and what they say.
inline constexpr int kWindowLeft = 32;
inline constexpr int kWindowTop = 35;

inline constexpr int kItemColour = 14;      // light blue
inline constexpr int kMenuBackground = 6;   // blue
inline constexpr int kFlashColours[9] = {14, 10, 15, 7, 1, 7, 15, 10, 14};

// The highest menuCursor of each tab.
inline constexpr int kTabCursorLimit[kTabCount] = {4, 3, 4, 0};

inline constexpr const char* kPauseTitle = "PAUSED";
inline constexpr const char* kPauseItems[4] = {"  RETURN   ", " SETTINGS  ", "  RESET    ", "   EXIT    "};
// The pause window: corner cell (14, 8) of the display window, ten cells
// wide and five high inside, below a title row and its separator.
inline constexpr int kPauseLeft = kWindowLeft + 14 * 8;
inline constexpr int kPauseTop = kWindowTop + 8 * 8;
inline constexpr int kPauseWidth = 10;
inline constexpr int kPauseHeight = 5;
inline constexpr int kPauseTitleX = kPauseLeft + 8 + (kPauseWidth - 6) / 2 * 8;
inline constexpr int kPauseTitleY = kPauseTop + 8;
inline constexpr int kPauseItemX = 152;
inline constexpr int kPauseItemY = 123;

inline constexpr const char* kTabNames[kTabCount] = {"DISK", "CONTROLS", "SCREEN", "ABOUT"};
inline constexpr int kTabNameX[kTabCount] = {40, 88, 168, 304};
inline constexpr int kTabNameY = 43;
inline constexpr const char* kDiskItems[5] = {"TRUE DRIVE EMULATION", "START DISK IMAGE", "MOUNT DISK IMAGE",
                                              "LOAD SNAPSHOT", "SAVE SNAPSHOT"};
inline constexpr const char* kControlsItems[4] = {"JOYSTICK PORT", "X", "Y", "B"};
inline constexpr int kItemX = 48;
inline constexpr int kItemY = 75;
inline constexpr int kItemSpacing = 24;
inline constexpr int kDriveModeX = 224;
inline constexpr int kDriveModeY = 75;
inline constexpr int kPortX = 192;
inline constexpr int kPortY = 75;
inline constexpr int kButtonNameX = 128;
inline constexpr int kButtonNameY[3] = {99, 123, 147};
inline constexpr int kScreenFrameLeftX = 48;
inline constexpr int kScreenFrameRightX = 200;
inline constexpr int kScreenFrameY[3] = {67, 115, 163};

// The browser's and the disk picker's list: a frame of 30 x 22 cells.
inline constexpr int kListLeft = 40;
inline constexpr int kListTop = 51;
inline constexpr int kListInnerWidth = 28;
inline constexpr int kListInnerHeight = 18;
inline constexpr int kListTitleY = 59;
inline constexpr int kListRowX = 48;
inline constexpr int kListRowY = 75;
inline constexpr int kBrowserRows = 18;
inline constexpr int kPickerRows = 17;
inline constexpr int kPickerNameX = 88;
inline constexpr int kPickerTypeX = 224;

// Where SAVE SNAPSHOT writes before any file was chosen.
inline constexpr const char* kDefaultSnapshotPath = "/c64/snapshot.fss";

// A frame of line-drawing glyphs (light blue on blue) with its corner at
// (x, y), cleared inside; with a title row and a separator below the top.
void DrawBox(uint8_t* frameBuffer, const uint8_t* charRom, int x, int y, int innerWidth, int innerHeight,
             bool titled);
// The SCREEN tab's 7 x 6 rounded frame around the selected choice.
void DrawRoundedFrame(uint8_t* frameBuffer, const uint8_t* charRom, int x, int y, int colour);

}  // namespace kolvo
