#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "machine/front_end.h"

namespace kolvo {

// Short lines for the user at the foot of the top screen: each stays a few
// seconds, the newest at the bottom. A steady line (fast-forward, say)
// stays for as long as its cause lasts.
class NoticeBoard {
 public:
  struct Notice {
    NoticeKind kind;
    std::string text;
    uint64_t duration;  // console ticks, counted from the first showing
    uint64_t until;     // console tick; 0 until first shown
  };
  static constexpr int kMaxLines = 3;
  static constexpr int kLineCharacters = 48;

  void Post(NoticeKind kind, std::string text, uint64_t duration);
  // The notices are on the screen now: the time of those new to it starts.
  void Shown(uint64_t now);
  // Drops the shown notices whose time is over; true when that changed the
  // board.
  bool Expire(uint64_t now);
  void SetSteady(std::string text) { steady_ = std::move(text); }
  const std::string& Steady() const { return steady_; }
  const std::deque<Notice>& Notices() const { return notices_; }
  bool Empty() const { return notices_.empty() && steady_.empty(); }

  // The screen lines, oldest first, at most kMaxLines: the steady line
  // first, then the notices cut into lines of at most kLineCharacters.
  struct Line {
    NoticeKind kind;
    std::string text;
  };
  std::vector<Line> Lines() const;

 private:
  std::deque<Notice> notices_;
  std::string steady_;
};

// Cuts a text into lines of at most `width` characters, at blanks or
// slashes where it can.
std::vector<std::string> WrapText(std::string_view text, size_t width);

// Draws the board's lines over the foot of a rotated BGR top screen, in the
// C64's glyphs: white on black for news, white on red for problems.
void DrawNotices(const NoticeBoard& board, uint8_t* topScreen, const uint8_t* charRom);
// Blacks out the foot of the top screen where notices go, outside the
// picture of this Zoom and Scale: the picture is drawn over the rest, so no
// notice outlives its time on the other buffer.
void ClearNoticeArea(uint8_t* topScreen, int zoom, int scale);

}  // namespace kolvo
