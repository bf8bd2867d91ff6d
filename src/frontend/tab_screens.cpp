#include "frontend/tab_screens.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "frontend/glyphs.h"

namespace kolvo {

namespace {

constexpr uint8_t kMapColour = 14;

// The screens are drawn as text: capitals, digits and punctuation stand for
// themselves, and these characters for the C64's drawing glyphs.
uint8_t CodeFor(char c) {
  switch (c) {
    case '-': return glyph::kHorizontal;
    case '|': return glyph::kVertical;
    case 'q': return glyph::kTopLeft;
    case 'e': return glyph::kTopRight;
    case 'z': return glyph::kBottomLeft;
    case 'c': return glyph::kBottomRight;
    case 'w': return glyph::kTeeDown;
    case 'x': return glyph::kTeeUp;
    case 'a': return glyph::kTeeRight;
    case 'd': return glyph::kTeeLeft;
    case 'r': return glyph::kRoundTopLeft;
    case 't': return glyph::kRoundTopRight;
    case 'f': return glyph::kRoundBottomLeft;
    case 'g': return glyph::kRoundBottomRight;
    case '%': return glyph::kChecker;
    case '#': return glyph::kSolid;
    default: return GlyphForAscii(c).code;
  }
}

// The tab row and the frame every tab shares: the four names sit in boxes
// at columns 1, 7, 17 and 34 (the names themselves are drawn over it).
constexpr std::string_view kFrame[TabScreen::kRows] = {
    "q-----w--------w-------e         q-----e",
    "|     |        |       |         |     |",
    "a-----x--------x-------x---------x-----d",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "|                                      |",
    "z--------------------------------------c",
};

// Pieces of art placed over the frame: top-left cell and lines of text.
struct Art {
  int column, row;
  std::initializer_list<std::string_view> lines;
  uint8_t colour = kMapColour;
};

void Place(TabScreen& screen, const Art& art) {
  int row = art.row;
  for (std::string_view line : art.lines) {
    for (size_t i = 0; i < line.size(); ++i) {
      const int column = art.column + static_cast<int>(i);
      if (column >= TabScreen::kColumns || row >= TabScreen::kRows) continue;
      screen.codes[row * TabScreen::kColumns + column] = CodeFor(line[i]);
      screen.colours[row * TabScreen::kColumns + column] = art.colour;
    }
    ++row;
  }
}

void Frame(TabScreen& screen) {
  for (int row = 0; row < TabScreen::kRows; ++row) {
    for (int column = 0; column < TabScreen::kColumns; ++column) {
      screen.codes[row * TabScreen::kColumns + column] = CodeFor(kFrame[row][column]);
      screen.colours[row * TabScreen::kColumns + column] = kMapColour;
    }
  }
}

const std::initializer_list<std::string_view> kSmallBox = {"q-e", "| |", "z-c"};
const std::initializer_list<std::string_view> kWideBox = {"q---------e", "|         |", "z---------c"};

}  // namespace

void BuildTabScreens(TabScreenSet& screens) {
  for (TabScreen& screen : screens) Frame(screen);

  // DISK: the drive-mode indicator's box.
  Place(screens[kTabDisk], {23, 4, kSmallBox});

  // CONTROLS: the port number, then what X, Y and B do.
  TabScreen& controls = screens[kTabControls];
  Place(controls, {19, 4, kSmallBox});
  Place(controls, {11, 7, kWideBox});
  Place(controls, {11, 10, kWideBox});
  Place(controls, {11, 13, kWideBox});

  // SCREEN: each picture mode as a small screen with its borders (checked)
  // inside a rounded frame; the selected frame flashes.
  TabScreen& picture = screens[kTabScreen];
  const auto framed = [&](int column, int row, std::initializer_list<std::string_view> inside) {
    Place(picture, {column, row, {"r-----t", "|     |", "|     |", "|     |", "|     |", "f-----g"}});
    Place(picture, {column + 1, row + 1, inside});
  };
  framed(2, 4, {"%%%%%", "%   %", "%   %", "%%%%%"});
  framed(2, 10, {"%%%%%", "     ", "     ", "%%%%%"});
  framed(2, 16, {"%   %", "%   %", "%   %", "%   %"});
  framed(21, 4, {"     ", "     ", "     ", "     "});
  framed(21, 10, {" ^ ^ ", "=====", "=====", "     "});
  Place(picture, {10, 6, {"FULL", "BORDERS"}});
  Place(picture, {10, 12, {"TOP/BOTTOM", "BORDERS"}});
  Place(picture, {10, 18, {"LEFT/RIGHT", "BORDERS"}});
  Place(picture, {29, 6, {"NO", "BORDERS"}});
  Place(picture, {29, 12, {"SCALE", "SCREEN"}});

  // ABOUT: the program's name in block letters, a colour to each letter.
  TabScreen& about = screens[kTabAbout];
  constexpr uint8_t kLetterColours[] = {2, 8, 7, 5, 3};
  constexpr std::string_view kLetters[5][5] = {
      {"# #", "# #", "## ", "# #", "# #"},  // K
      {"###", "# #", "# #", "# #", "###"},  // O
      {"#  ", "#  ", "#  ", "#  ", "###"},  // L
      {"# #", "# #", "# #", "# #", " # "},  // V
      {"###", "# #", "# #", "# #", "###"},  // O
  };
  for (int letter = 0; letter < 5; ++letter) {
    const auto& rows = kLetters[letter];
    Place(about, {10 + letter * 4, 4, {rows[0], rows[1], rows[2], rows[3], rows[4]}, kLetterColours[letter]});
  }
  Place(about, {16, 10, {"PRESENTS"}, 1});
  Place(about, {7, 12, {"A CYCLE EXACT COMMODORE 64"}, 15});
  Place(about, {10, 14, {"WITH ITS 1541 DRIVE"}, 15});
  Place(about, {6, 18, {"PROGRAMMED BY THE KOLVO TEAM"}, 13});
  Place(about, {6, 20, {"THANKS TO EVERY C64 TINKERER"}, 10});
}

}  // namespace kolvo
