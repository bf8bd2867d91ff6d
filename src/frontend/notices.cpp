/*
 * Keeps a short queue of messages and paints them over the bottom rows of the top screen. Post
 * queues a message without an end time, Shown sets that time once the message has been on the
 * screen, and Expire removes it when the time comes. Lines wraps the queue through WrapText into
 * the few rows there is room for, which DrawNotices paints; ClearNoticeArea blackens what the
 * picture itself will not cover.
 */
#include "frontend/notices.h"

#include <algorithm>

#include "frontend/console/console.h"
#include "frontend/glyphs.h"
#include "frontend/presentation.h"

namespace kolvo {

namespace {

constexpr int kLineHeight = 10;  // a glyph and a pixel above and below
constexpr int kLeft = 4;
struct Colours {
  uint8_t red, green, blue;
};
constexpr Colours kText{255, 255, 255};
constexpr Colours kInfoBackground{0, 0, 0};
constexpr Colours kProblemBackground{136, 0, 0};
// Fewer notices than this are kept; older ones go first.
constexpr size_t kMaxNotices = 8;

// Pixels off the screen are skipped, so the drawing loops need no clipping of their own.
void Put(uint8_t* screen, int x, int y, Colours colour) {
  if (x < 0 || x >= Console::kTopWidth || y < 0 || y >= Console::kScreenHeight) return;
  uint8_t* pixel = screen + ScreenOffset(x, y);
  pixel[0] = colour.blue;
  pixel[1] = colour.green;
  pixel[2] = colour.red;
}

}  // namespace

void NoticeBoard::Post(NoticeKind kind, std::string text, uint64_t duration) {
  // The same line again only renews its time.
  for (auto it = notices_.begin(); it != notices_.end(); ++it) {
    // The kind counts too: the same text as news and as a problem makes two notices.
    if (it->kind == kind && it->text == text) {
      notices_.erase(it);
      break;
    }
  }
  notices_.push_back({kind, std::move(text), duration, 0});
  while (notices_.size() > kMaxNotices) notices_.pop_front();
}

void NoticeBoard::Shown(uint64_t now) {
  for (Notice& notice : notices_) {
    // Only a notice still at 0 gets its end, so calling this every frame does not prolong it: a
    // duration of 100 first shown at tick 1000 ends at 1100.
    if (notice.until == 0) notice.until = now + notice.duration;
  }
}

bool NoticeBoard::Expire(uint64_t now) {
  const size_t before = notices_.size();
  std::erase_if(notices_, [now](const Notice& notice) { return notice.until != 0 && now >= notice.until; });
  return notices_.size() != before;
}

std::vector<NoticeBoard::Line> NoticeBoard::Lines() const {
  std::vector<Line> lines;
  for (const Notice& notice : notices_) {
    for (std::string& text : WrapText(notice.text, kLineCharacters)) lines.push_back({notice.kind, std::move(text)});
  }
  // The newest lines stay when there are too many; the steady line always.
  const size_t room = steady_.empty() ? kMaxLines : kMaxLines - 1;
  // With a steady line and five wrapped lines, room is 2 and the three oldest lines go.
  if (lines.size() > room) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(room));
  if (!steady_.empty()) lines.insert(lines.begin(), {NoticeKind::Info, steady_.substr(0, kLineCharacters)});
  return lines;
}

std::vector<std::string> WrapText(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  if (width == 0) return lines;
  while (text.size() > width) {
    // The last blank or slash that leaves a line of at least half the width.
    size_t cut = width;
    // For width 48, i runs from 48 down to 25; text[48] exists because the text is longer than the
    // width. A blank there allows a full line, and a slash stays at the end of its line.
    for (size_t i = width; i > width / 2; --i) {
      if (text[i] == ' ') {
        cut = i;
        break;
      }
      if (text[i - 1] == '/') {
        cut = i;
        break;
      }
    }
    lines.emplace_back(text.substr(0, cut));
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  // An empty text still gives one empty line, while blanks left over after a cut add none.
  if (!text.empty() || lines.empty()) lines.emplace_back(text);
  return lines;
}

void DrawNotices(const NoticeBoard& board, uint8_t* topScreen, const uint8_t* charRom) {
  const std::vector<NoticeBoard::Line> lines = board.Lines();
  const int count = static_cast<int>(lines.size());
  for (int i = 0; i < count; ++i) {
    const NoticeBoard::Line& line = lines[i];
    // Lines stack upwards from the bottom edge: on 240 rows, two lines start at 220 and 230.
    const int top = Console::kScreenHeight - kLineHeight * (count - i);
    const int width = static_cast<int>(line.text.size()) * 8 + 2 * kLeft;
    const Colours background = line.kind == NoticeKind::Problem ? kProblemBackground : kInfoBackground;
    for (int y = top; y < top + kLineHeight; ++y) {
      for (int x = 0; x < width; ++x) Put(topScreen, x, y, background);
    }
    if (charRom == nullptr) continue;
    for (size_t c = 0; c < line.text.size(); ++c) {
      const Glyph glyph = GlyphForAscii(line.text[c]);
      // Each character set takes 2 KB at eight bytes a glyph, so code 1 of set 1 starts at 0x808.
      const uint8_t* bits = charRom + (glyph.set & 1) * 0x800 + glyph.code * 8;
      for (int row = 0; row < 8; ++row) {
        for (int column = 0; column < 8; ++column) {
          if (bits[row] & (0x80 >> column)) Put(topScreen, kLeft + static_cast<int>(c) * 8 + column, top + 1 + row, kText);
        }
      }
    }
  }
}

void ClearNoticeArea(uint8_t* topScreen, int zoom, int scale) {
  const PictureGeometry geometry = GeometryFor(zoom, scale);
  // PresentPicture shifts the picture by the same 8 columns; a narrow zoom covers screen columns
  // 40 to 359.
  const int left = geometry.firstColumn + 8, right = left + geometry.columns;
  const int top = geometry.firstScreenRow(), bottom = top + geometry.rows();
  constexpr Colours kBlack{0, 0, 0};
  for (int y = Console::kScreenHeight - NoticeBoard::kMaxLines * kLineHeight; y < Console::kScreenHeight; ++y) {
    const bool pictureRow = y >= top && y < bottom;
    for (int x = 0; x < Console::kTopWidth; ++x) {
      if (!pictureRow || x < left || x >= right) Put(topScreen, x, y, kBlack);
    }
  }
}

}  // namespace kolvo
