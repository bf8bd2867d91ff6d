/*
 * Reads an input script, a text with one event per line, into a list ordered by frame. Blank lines
 * and lines starting with "#" are passed over; the others are split into words and checked, and
 * the first bad line ends the reading with a message giving the script's name and the line number.
 * Loading from a path only opens the file and hands the stream on.
 */
#include "frontend/console/headless/input_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "frontend/console/console.h"

namespace kolvo {

namespace {

bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& value) {
  // strtoull would accept a sign or leading spaces, so anything but digits is turned away first.
  // Twenty digits are enough for the largest 64-bit value.
  if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  // strtoull reports overflow only through errno and does not clear it on success, so an old error
  // would otherwise reject a good number.
  errno = 0;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return errno == 0 && value <= limit;
}

bool FindButton(const std::string& name, uint32_t& button) {
  for (const ButtonName& entry : kButtonNames) {
    // The case must match: "a" is not found.
    if (name == entry.name) {
      button = entry.button;
      return true;
    }
  }
  return false;
}

// Checks one line; an empty result means it is good.
std::string ParseLine(const std::string& line, ScriptEvent& event) {
  std::istringstream words(line);
  std::vector<std::string> w;
  for (std::string word; words >> word;) w.push_back(word);
  if (!ParseNumber(w[0], UINT64_MAX, event.frame)) return "'" + w[0] + "' is not a frame number";
  if (w.size() < 2) return "an event (press, release, touch or untouch) must follow the frame number";
  const std::string& verb = w[1];
  size_t expected = 0;
  if (verb == "press" || verb == "release") {
    event.kind = verb == "press" ? ScriptEvent::Press : ScriptEvent::Release;
    if (w.size() < 3) return verb + " needs a button (A B X Y L R START SELECT UP DOWN LEFT RIGHT)";
    if (!FindButton(w[2], event.button)) {
      return "unknown button '" + w[2] + "' (A B X Y L R START SELECT UP DOWN LEFT RIGHT)";
    }
    expected = 3;
  } else if (verb == "touch") {
    event.kind = ScriptEvent::Touch;
    if (w.size() < 4) return "touch needs X and Y (bottom-screen pixels, 0-319 and 0-239)";
    uint64_t x = 0, y = 0;
    if (!ParseNumber(w[2], Console::kBottomWidth - 1, x) || !ParseNumber(w[3], Console::kScreenHeight - 1, y)) {
      return "touch position '" + w[2] + " " + w[3] + "' is not on the bottom screen (x 0-319, y 0-239)";
    }
    event.x = static_cast<int>(x);
    event.y = static_cast<int>(y);
    expected = 4;
  } else if (verb == "untouch") {
    event.kind = ScriptEvent::Untouch;
    expected = 2;
  } else {
    return "unknown event '" + verb + "' (press, release, touch or untouch)";
  }
  // Remarks after an event are refused too: "10 press A # fire" has five words where three are
  // expected, and the message names "#".
  if (w.size() > expected) return "unexpected '" + w[expected] + "' at the end of the line";
  return "";
}

}  // namespace

bool ParseInputScript(std::istream& in, const std::string& name, std::vector<ScriptEvent>& events,
                      std::string& error) {
  events.clear();
  std::string line;
  for (uint64_t number = 1; std::getline(in, line); ++number) {
    // getline leaves the carriage return of a CRLF line end, which would make an empty line look
    // filled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    ScriptEvent event;
    const std::string problem = ParseLine(line, event);
    if (!problem.empty()) {
      error = name + ":" + std::to_string(number) + ": " + problem;
      // Events from the lines before the bad one stay in the list, not yet sorted.
      return false;
    }
    events.push_back(event);
  }
  // The sort must be stable: with "5 release A" written before "5 press A" the button ends up
  // held, and swapping the two would leave it up.
  std::stable_sort(events.begin(), events.end(),
                   [](const ScriptEvent& a, const ScriptEvent& b) { return a.frame < b.frame; });
  return true;
}

bool LoadInputScript(const std::string& path, std::vector<ScriptEvent>& events, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot open the script: " + std::strerror(errno);
    return false;
  }
  return ParseInputScript(in, path, events, error);
}

}  // namespace kolvo
