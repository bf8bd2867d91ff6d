#pragma once

#include <array>
#include <cstdint>

namespace kolvo {

inline constexpr int kTabDisk = 0;
inline constexpr int kTabControls = 1;
inline constexpr int kTabScreen = 2;
inline constexpr int kTabAbout = 3;
inline constexpr int kTabCount = 4;

// What fills the display window (40 x 25 character cells) behind one tab
// of the settings screen: screen codes of the upper-case set and a colour
// per cell, on colour 6.
struct TabScreen {
  static constexpr int kColumns = 40;
  static constexpr int kRows = 25;
  std::array<uint8_t, kColumns * kRows> codes{};
  std::array<uint8_t, kColumns * kRows> colours{};
};

using TabScreenSet = std::array<TabScreen, kTabCount>;
void BuildTabScreens(TabScreenSet& screens);

}  // namespace kolvo
