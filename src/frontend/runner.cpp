#include "frontend/runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "frontend/program_file.h"
#include "frontend/screen_text.h"
#include "machine/machine.h"

namespace kolvo {

const char* const kRunUsage =
    "usage: kolvo-run [options]\n"
    "  --rom-dir DIR       firmware images (basic.rom, kernal.rom, char.rom, 1541.rom)\n"
    "  --cycles N          run N emulated cycles\n"
    "  --frames N          run N emulated frames\n"
    "  --realtime          pace to 50 frames per second (default: as fast as possible)\n"
    "  --exit-port         a write of V to $D7FF ends the run with exit status V\n"
    "  --autostart FILE    start a program file once READY shows\n"
    "  --type TEXT         type TEXT once READY shows (\\n is RETURN)\n"
    "  --dump-screen       print the text screen at the end\n"
    "  --stats             print cycles, frames, wall time and emulated MHz on stderr\n"
    "  --help              this text\n"
    "Exit status: the $D7FF value with --exit-port; 0 when the run reached its end;\n"
    "1 for a bad argument or unreadable input; 124 when --exit-port was given and\n"
    "the cycle limit came first.\n";

namespace {

bool ParseCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 10);
  return *end == '\0';
}

// "\n" in typed text is RETURN; the KERNAL wants PETSCII 13. Letters are
// typed as the unshifted keys give them.
std::string ToPetscii(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      c = '\r';
      ++i;
    } else if (c == '\n') {
      c = '\r';
    } else if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
    out += c;
  }
  return out;
}

// Waits for the READY prompt, then starts the program and types the text.
class RunnerFrontEnd final : public FrontEnd {
 public:
  RunnerFrontEnd(Machine& owner, const RunOptions& runOptions, const std::vector<uint8_t>& program)
      : FrontEnd(owner), options(runOptions), programFile(program) {}

  void FrontEndStep() override {
    if (started || !ReadyPromptShown(machine)) return;
    started = true;
    std::string text;
    if (!options.autostart.empty()) {
      const ProgramLoad load = PlaceProgram(machine, programFile, true);
      if (load.droppedBytes > 0) {
        std::fprintf(stderr, "kolvo-run: %s: %zu bytes beyond $FFFF dropped\n", options.autostart.c_str(),
                     load.droppedBytes);
      }
      text = "RUN\r";
    }
    text += ToPetscii(options.type);
    if (!text.empty()) typeQueue.TypeString(text);
  }

 private:
  const RunOptions& options;
  const std::vector<uint8_t>& programFile;
  bool started = false;
};

}  // namespace

bool ParseRunOptions(const std::vector<std::string>& arguments, RunOptions& options, std::string& error,
                     bool& helpRequested) {
  helpRequested = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    const bool hasValue = i + 1 < arguments.size();
    auto takeValue = [&](std::string& target) {
      if (!hasValue) {
        error = "missing value for " + arg;
        return false;
      }
      target = arguments[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      helpRequested = true;
      return true;
    } else if (arg == "--rom-dir") {
      if (!takeValue(options.romDir)) return false;
    } else if (arg == "--cycles" || arg == "--frames") {
      std::string text;
      if (!takeValue(text)) return false;
      if (!ParseCount(text, arg == "--cycles" ? options.cycles : options.frames)) {
        error = "expected a number after " + arg + ", got '" + text + "'";
        return false;
      }
    } else if (arg == "--realtime") {
      options.realtime = true;
    } else if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "--exit-port") {
      options.exitPort = true;
    } else if (arg == "--autostart") {
      if (!takeValue(options.autostart)) return false;
    } else if (arg == "--type") {
      if (!takeValue(options.type)) return false;
    } else if (arg == "--dump-screen") {
      options.dumpScreen = true;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

int RunHeadless(const RunOptions& options, const RomImages& roms) {
  std::vector<uint8_t> program;
  if (!options.autostart.empty()) {
    std::string error;
    if (!ReadWholeFile(options.autostart, program, error)) {
      std::fprintf(stderr, "kolvo-run: cannot read %s\n", error.c_str());
      return kExitBadInput;
    }
    if (program.size() < 3) {
      std::fprintf(stderr, "kolvo-run: %s: %s\n", options.autostart.c_str(),
                   program.empty() ? "the file is empty" : "too short for a program file (no bytes after the load address)");
      return kExitBadInput;
    }
  }

  Machine machine([&](Machine& owner) { return std::make_unique<RunnerFrontEnd>(owner, options, program); });
  LoadRomImages(machine, roms);
  HostTickSource hostClock;
  if (options.realtime) machine.pacingClock = &hostClock;
  if (options.cycles > 0) machine.stopAtCycle = options.cycles;
  if (options.frames > 0) machine.stopAtFrame = options.frames;
  machine.exitPortEnabled = options.exitPort;

  const auto start = std::chrono::steady_clock::now();
  machine.Run();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (options.dumpScreen) {
    for (const std::string& line : ScreenText(machine)) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  }
  if (options.stats) {
    const double mhz = seconds > 0 ? static_cast<double>(machine.totalCycles) / seconds / 1e6 : 0.0;
    std::fprintf(stderr, "cycles %llu frames %llu wall %.3f s emulated %.2f MHz (%.1fx real time)\n",
                 static_cast<unsigned long long>(machine.totalCycles),
                 static_cast<unsigned long long>(machine.frameCount), seconds, mhz,
                 mhz * 1e6 / Machine::kCyclesPerSecond);
  }
  if (machine.exitCode >= 0) return machine.exitCode;
  if (options.exitPort) return kExitCycleLimit;
  return kExitOk;
}

}  // namespace kolvo
