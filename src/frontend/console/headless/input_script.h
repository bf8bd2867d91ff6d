#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace kolvo {

// One line of a console input script: at input scan `frame` (the first scan
// is frame 1) a button goes down or up, or the pen touches or leaves the
// bottom screen.
struct ScriptEvent {
  enum Kind { Press, Release, Touch, Untouch };
  uint64_t frame = 0;
  Kind kind = Press;
  uint32_t button = 0;
  int x = 0, y = 0;
};

// Reads "FRAME press BUTTON", "FRAME release BUTTON", "FRAME touch X Y" and
// "FRAME untouch" lines; blank lines and lines starting with '#' are skipped.
// The events come back ordered by frame, in file order within a frame. On a
// malformed line: false, with a message naming `name`, the line and what is
// wrong.
bool ParseInputScript(std::istream& in, const std::string& name, std::vector<ScriptEvent>& events,
                      std::string& error);
bool LoadInputScript(const std::string& path, std::vector<ScriptEvent>& events, std::string& error);

}  // namespace kolvo
