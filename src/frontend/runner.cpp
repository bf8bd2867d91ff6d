#include "frontend/runner.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>

#include "frontend/application.h"
#include "frontend/browser.h"
#include "frontend/console/headless/headless_console.h"
#include "frontend/console_front_end.h"
#include "frontend/file_check.h"
#include "frontend/png_file.h"
#include "frontend/program_file.h"
#include "frontend/quit_signal.h"
#include "frontend/screen_text.h"
#include "frontend/wav_file.h"
#include "drive1541/gcr_surface.h"
#include "drives/serial_bus.h"
#include "machine/machine.h"
#include "settings/settings.h"

namespace kolvo {

const char* const kRunUsage =
    "usage: kolvo-run [options]\n"
    "  --rom-dir DIR       firmware images (basic.rom, kernal.rom, char.rom; 1541.rom\n"
    "                      only for --true-drive)\n"
    "  --cycles N          run N emulated cycles\n"
    "  --frames N          run N emulated frames; without --cycles or --frames the\n"
    "                      run goes on until it is stopped (or the exit port ends it)\n"
    "  --realtime          pace to 50 frames per second (default: as fast as possible)\n"
    "  --exit-port         a write of V to $D7FF ends the run with exit status V\n"
    "  --exit-after N      with --exit-port: only the N-th write of 0 ends the run (a\n"
    "                      chain of N test programs that pass), any other value at once\n"
    "  --autostart FILE    start a disk image, tape archive, program or snapshot as the\n"
    "                      browser does (kind by the name's ending); a disk image or\n"
    "                      archive goes into drive 8 (so --drive8 cannot be given\n"
    "                      too); a program goes into memory and leaves --drive8's disk\n"
    "  --type TEXT         type TEXT once READY shows and the autostart has typed\n"
    "                      its command: what the C64's keys type (\\n is RETURN,\n"
    "                      _ the left arrow, ^ the up arrow; UTF-8 \xc2\xa3 and \xcf\x80 too);\n"
    "                      text not typed by the end of the run fails it\n"
    "  --dump-screen       print the text screen at the end\n"
    "  --script FILE       timed console input, one event per line:\n"
    "                        FRAME press BUTTON | FRAME release BUTTON |\n"
    "                        FRAME touch X Y | FRAME untouch\n"
    "                      FRAME counts input scans from 1 (one per frame while the\n"
    "                      machine runs); BUTTON is one of A B X Y L R START SELECT\n"
    "                      UP DOWN LEFT RIGHT; X Y are bottom-screen pixels\n"
    "                      (0-319, 0-239; the keyboard is in the lower half)\n"
    "  --sd DIR            the card folder (sdmc:/); default $XDG_DATA_HOME/kolvo/sd\n"
    "  --screenshot FILE   write the video chip's 384x272 picture as PNG at the end\n"
    "  --top-screen FILE   write the presented 400x240 top screen as PNG at the end\n"
    "  --settings FILE     read this preferences file instead of the card's\n"
    "                      /c64/prefs.ini (--settings /dev/null: the defaults)\n"
    "  --drive8 PATH ... --drive11 PATH   disk image or archive for drive 8-11\n"
    "  --true-drive        drive 8 is the processor-level 1541: its own processor runs\n"
    "                      the DOS against the GCR disk of --drive8's image, and the\n"
    "                      KERNAL talks to it over the serial lines (drives 9-11 absent)\n"
    "  --reu SIZE          a RAM expansion unit of SIZE KB (128, 256 or 512; 0 for none)\n"
    "  --load-snapshot FILE  continue from a snapshot\n"
    "  --save-snapshot FILE  write a snapshot at the end of the run\n"
    "  --wav FILE          write the sound as played (44,100 Hz mono WAV)\n"
    "  --stats             print cycles, frames, wall time and emulated MHz on stderr\n"
    "  --help              this text\n"
    "Files are checked before the run: an input that cannot be used or an output\n"
    "that cannot be written is named with its problem.\n"
    "Exit status: the $D7FF value with --exit-port; 0 when the run reached its end;\n"
    "1 for a bad argument, unusable input (a drive's image refused included), an\n"
    "output that cannot be written or --type text left untyped; 124 when\n"
    "--exit-port was given and the cycle limit came first; 130 or 143 when\n"
    "Ctrl-C or SIGTERM stopped the run.\n";

namespace {

// Input files are checked before the run, so that a mistyped name is told
// at once rather than showing as an absent drive.
bool Readable(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "kolvo-run: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  std::fclose(file);
  return true;
}

bool ParseCount(const std::string& text, uint64_t& value) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  value = std::strtoull(text.c_str(), &end, 10);
  return *end == '\0';
}

// The length of the UTF-8 sequence at the start of `text`, or 0 when it
// does not start one (a lone PETSCII byte).
size_t Utf8Length(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead >= 0xF0 && lead < 0xF8 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 0;
  if (length == 0 || length > 4 || text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// --type text as the PETSCII the C64's keys give: "\n" (the two
// characters, or a real line feed) is RETURN; letters are typed as the
// unshifted keys give them; other bytes below $20 or above $7F that are not
// UTF-8 go in as PETSCII codes (CLR, colours, cursor keys). False, naming
// the character, for one that no key types.
bool TypedTextToPetscii(const std::string& text, std::string& petscii, std::string& error) {
  static constexpr struct {
    const char* utf8;
    uint8_t code;
  } kSigns[] = {{"\xc2\xa3", 0x5C}, {"\xcf\x80", 0xFF}, {"\xe2\x86\x90", 0x5F}, {"\xe2\x86\x91", 0x5E}};
  petscii.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::string_view rest = std::string_view(text).substr(i);
    if (c == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      petscii += '\r';
      ++i;
      continue;
    }
    if (c == '\n' || c == '\r') {
      petscii += '\r';
      continue;
    }
    if (c >= 'a' && c <= 'z') {
      petscii += static_cast<char>(c - 'a' + 'A');
      continue;
    }
    // PETSCII agrees with ASCII here; ^ is the up arrow, _ the left arrow.
    if ((c >= 0x20 && c <= 0x5B) || c == ']' || c == '^' || c == '_') {
      petscii += static_cast<char>(c);
      continue;
    }
    if (const size_t length = Utf8Length(rest); length > 0) {
      bool known = false;
      for (const auto& sign : kSigns) {
        if (rest.substr(0, length) == sign.utf8) {
          petscii += static_cast<char>(sign.code);
          known = true;
        }
      }
      if (!known) {
        error = "--type: '" + std::string(rest.substr(0, length)) + "' has no key on the C64";
        return false;
      }
      i += length - 1;
      continue;
    }
    if (c == 0 || c == '\t' || (c >= 0x5C && c < 0x80)) {
      char shown[16];
      std::snprintf(shown, sizeof shown, c >= 0x21 && c < 0x7F ? "'%c'" : "byte $%02X", c);
      error = std::string("--type: ") + shown + " has no key on the C64" +
              (c == '\\' ? " (\\n is RETURN)" : c == '\t' ? " (it has no TAB key)" : "");
      return false;
    }
    petscii += static_cast<char>(c);  // a PETSCII code, as its keys give it
  }
  return true;
}

// Types the --type text once the READY prompt shows and the autostart, if
// any, has typed its own command; ends a run that can no longer change.
class RunnerHook final : public FrontEndHook {
 public:
  RunnerHook(const RunOptions& runOptions, std::string petscii, HeadlessConsole& headless)
      : options(runOptions), typedText(std::move(petscii)), console(headless) {}

  // Why the --type text did not all go in, or "" when it did (or there was
  // none).
  std::string TypingShortfall(const TypeQueue& queue) const {
    if (options.type.empty()) return "";
    if (!typed) return "nothing was typed: the READY prompt never showed";
    TypeQueue left = queue;
    size_t waiting = pending.size();
    for (; !left.Empty(); left.Advance()) ++waiting;
    if (waiting == 0) return "";
    return std::to_string(waiting) + " of its " + std::to_string(typedText.size()) +
           " characters were still to be typed when the run ended";
  }

  void Step(ConsoleFrontEnd& frontEnd) override {
    Machine& machine = frontEnd.machine;
    // Paused with the script at its end: nothing will ever press a button
    // again, so the run would never end.
    if (machine.paused && console.ScriptFinished()) {
      if (++stalledSteps == kStalledSteps) {
        std::fprintf(stderr, "kolvo-run: stopped: the machine is paused and the script has no more input\n");
        machine.quitRequested = true;
      }
    } else {
      stalledSteps = 0;
    }
    // Not before the KERNAL waits for keys: typed while it starts up, the
    // first characters would be cleared away.
    if (!typed && !options.type.empty() && frontEnd.state.startFile.empty() && !frontEnd.state.autostartPending &&
        frontEnd.typeQueue.Empty() && ReadyPromptShown(machine) && KernalWaitsForInput(machine)) {
      typed = true;
      pending = typedText;
    }
    // The typing queue holds 256 characters; longer text goes in as it empties.
    if (!pending.empty() && frontEnd.typeQueue.Empty()) {
      const size_t length = pending.size() < TypeQueue::kCapacity ? pending.size() : TypeQueue::kCapacity;
      frontEnd.TypeString(pending.substr(0, length));
      pending.erase(0, length);
    }
  }

 private:
  static constexpr int kStalledSteps = 100;
  const RunOptions& options;
  const std::string typedText;
  HeadlessConsole& console;
  bool typed = false;
  std::string pending;
  int stalledSteps = 0;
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
    } else if (arg == "--exit-after") {
      std::string text;
      if (!takeValue(text)) return false;
      if (!ParseCount(text, options.exitPasses) || options.exitPasses == 0) {
        error = "expected a number from 1 up after --exit-after, got '" + text + "'";
        return false;
      }
    } else if (arg == "--autostart") {
      if (!takeValue(options.autostart)) return false;
    } else if (arg == "--type") {
      if (!takeValue(options.type)) return false;
      std::string petscii;
      if (!TypedTextToPetscii(options.type, petscii, error)) return false;
    } else if (arg == "--dump-screen") {
      options.dumpScreen = true;
    } else if (arg == "--script") {
      if (!takeValue(options.script)) return false;
    } else if (arg == "--sd") {
      if (!takeValue(options.sdDir)) return false;
    } else if (arg == "--screenshot") {
      if (!takeValue(options.screenshot)) return false;
    } else if (arg == "--top-screen") {
      if (!takeValue(options.topScreen)) return false;
    } else if (arg == "--settings") {
      if (!takeValue(options.settingsFile)) return false;
    } else if (arg == "--drive8" || arg == "--drive9" || arg == "--drive10" || arg == "--drive11") {
      if (!takeValue(options.drivePaths[std::stoi(arg.substr(7)) - 8])) return false;
    } else if (arg == "--true-drive") {
      options.trueDrive = true;
    } else if (arg == "--reu") {
      std::string text;
      if (!takeValue(text)) return false;
      if (text == "0" || text == "128" || text == "256" || text == "512") {
        options.reuKilobytes = std::stoi(text);
      } else {
        error = "--reu takes 0, 128, 256 or 512 (kilobytes), not '" + text + "'";
        return false;
      }
    } else if (arg == "--save-snapshot") {
      if (!takeValue(options.saveSnapshot)) return false;
    } else if (arg == "--load-snapshot") {
      if (!takeValue(options.loadSnapshot)) return false;
    } else if (arg == "--wav") {
      if (!takeValue(options.wav)) return false;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  return true;
}

int RunHeadless(const RunOptions& options, const RomImages& roms) {
  // Every file is checked before anything runs, so that a mistyped name or
  // a file of the wrong kind is told at once rather than showing as an
  // absent drive or an empty picture at the end.
  std::string autostart = options.autostart;
  std::string loadSnapshot = options.loadSnapshot;
  const auto refuse = [](const std::string& path, const std::string& problem) {
    std::fprintf(stderr, "kolvo-run: %s: %s\n", path.c_str(), problem.c_str());
    return kExitBadInput;
  };
  if (!autostart.empty()) {
    const EntryKind kind = StartKindForName(autostart);
    const std::string problem = StartFileProblem(autostart, kind);
    if (!problem.empty()) return refuse(autostart, problem);
    // A disk image, an archive or a snapshot brings drive 8's disk itself.
    if (kind != EntryKind::Program && !options.drivePaths[0].empty()) {
      return refuse(autostart, "--autostart puts it into drive 8, and --drive8 asks for " + options.drivePaths[0] +
                                   " there; give one of the two (with a program, --drive8 may stay)");
    }
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(autostart, code);
    if (!code) autostart = absolute.string();
    if (autostart.size() >= static_cast<size_t>(Settings::kPathSize)) {
      std::fprintf(stderr, "kolvo-run: %s: path too long for a drive (at most %d characters)\n", autostart.c_str(),
                   Settings::kPathSize - 1);
      return kExitBadInput;
    }
    // A snapshot continues before the first cycle, as --load-snapshot does.
    if (kind == EntryKind::Snapshot) {
      loadSnapshot = autostart;
      autostart.clear();
    }
  }

  // A card folder that is asked for is made; the default one is only used
  // when it is there, so that test runs leave the user's folders alone.
  std::string cardFolder = options.sdDir;
  if (!cardFolder.empty()) {
    std::string error;
    if (!PrepareCardFolder(cardFolder, error)) {
      std::fprintf(stderr, "kolvo-run: %s\n", error.c_str());
      return kExitBadInput;
    }
  } else {
    cardFolder = DefaultCardFolder();
  }
  const CardRoot card(cardFolder);

  // Settings first: the machine reads them when it is built. A preferences
  // file named with --settings stands in for the card's; the command line's
  // drives and drive mode go over either.
  if (!options.settingsFile.empty()) {
    if (!Readable(options.settingsFile)) return kExitBadInput;
    CurrentSettings.LoadFromFile(options.settingsFile);
  } else {
    LoadCardPreferences(card);
  }
  for (int slot = 0; slot < 4; ++slot) {
    const std::string& path = options.drivePaths[slot];
    if (path.empty()) continue;
    // The processor-level drive takes images of 42 tracks too; it checks
    // its image when the machine starts (below).
    if (!(options.trueDrive && slot == 0)) {
      const std::string problem = DriveFileProblem(path);
      if (!problem.empty()) return refuse(path, problem);
    }
    if (path.size() >= Settings::kPathSize) {
      std::fprintf(stderr, "kolvo-run: %s: path too long for a drive (at most %d characters)\n", path.c_str(),
                   Settings::kPathSize - 1);
      return kExitBadInput;
    }
    CurrentSettings.SetDrivePath(slot, path);
  }
  if (options.trueDrive) {
    if (roms.drive.empty()) {
      std::fprintf(stderr, "kolvo-run: --true-drive: %s\n%s", kNoDriveRomNotice, FirmwareHelp().c_str());
      return kExitBadInput;
    }
    CurrentSettings.Emul1541Proc = true;
  }
  switch (options.reuKilobytes) {
    case 0: CurrentSettings.REUSize = Settings::ReuNone; break;
    case 128: CurrentSettings.REUSize = Settings::Reu128K; break;
    case 256: CurrentSettings.REUSize = Settings::Reu256K; break;
    case 512: CurrentSettings.REUSize = Settings::Reu512K; break;
    default: break;
  }
  if (!loadSnapshot.empty()) {
    const std::string problem = StartFileProblem(loadSnapshot, EntryKind::Snapshot);
    if (!problem.empty()) return refuse(loadSnapshot, problem);
  }
  // The outputs too: a run of minutes must not end in a picture that cannot
  // be written.
  for (const std::string* output : {&options.screenshot, &options.topScreen, &options.saveSnapshot, &options.wav}) {
    if (output->empty()) continue;
    const std::string problem = OutputFileProblem(*output);
    if (!problem.empty()) return refuse(*output, "cannot be written: " + problem);
  }
  std::string typedText;
  {
    std::string error;
    if (!TypedTextToPetscii(options.type, typedText, error)) {
      std::fprintf(stderr, "kolvo-run: %s\n", error.c_str());
      return kExitBadInput;
    }
  }

  std::vector<ScriptEvent> script;
  if (!options.script.empty()) {
    std::string error;
    if (!LoadInputScript(options.script, script, error)) {
      std::fprintf(stderr, "kolvo-run: %s\n", error.c_str());
      return kExitBadInput;
    }
  }

  HeadlessConsole console{card, std::move(script)};
  FrontEndState state(console, roms.character.data());
  state.programName = "kolvo-run";
  state.echoNews = false;
  state.startFile = autostart;
  state.programReplacesDrive8 = options.drivePaths[0].empty();
  if (!FrontEndInit(state)) {
    std::fprintf(stderr, "kolvo-run: not enough memory for the picture buffer\n");
    return kExitBadInput;
  }
  state.driveRomPresent = !roms.drive.empty();
  KeepDriveModeRunnable(state);
  NoticeUnusableDrives(state);
  WavWriter wav;
  if (!options.wav.empty()) {
    std::string error;
    if (!wav.Open(options.wav, error)) {
      std::fprintf(stderr, "kolvo-run: %s\n", error.c_str());
      return kExitBadInput;
    }
    console.Sound().recording = &wav;
  }
  RunnerHook hook(options, typedText, console);
  state.hook = &hook;
  // Converting every frame for nobody costs a third of a headless run.
  state.showTopScreen = !options.topScreen.empty();

  CatchQuitSignals();
  HostTickSource hostClock;
  Application application(state, roms);
  int status = kExitOk;
  std::chrono::steady_clock::time_point start;
  application.beforeRun = [&](Machine& machine) {
    console.FollowEmulatedTime(&machine.totalCycles);
    if (options.realtime) machine.pacingClock = &hostClock;
    if (options.cycles > 0) machine.stopAtCycle = options.cycles;
    if (options.frames > 0) machine.stopAtFrame = options.frames;
    machine.exitPortEnabled = options.exitPort;
    machine.exitPortPasses = options.exitPasses;
    // A drive named on the command line that refused its image ends the
    // run before it starts, as an unreadable file does.
    for (int slot = 0; slot < 4 && status == kExitOk; ++slot) {
      const std::string& problem = machine.serialBus->mountProblems[slot];
      if (options.drivePaths[slot].empty() || problem.empty()) continue;
      std::fprintf(stderr, "kolvo-run: %s: %s\n", options.drivePaths[slot].c_str(), problem.c_str());
      status = kExitBadInput;
      machine.quitRequested = true;
    }
    if (status == kExitOk && CurrentSettings.Emul1541Proc && !options.drivePaths[0].empty() &&
        !machine.gcrSurface->MountProblem().empty()) {
      std::fprintf(stderr, "kolvo-run: %s\n", machine.gcrSurface->MountProblem().c_str());
      status = kExitBadInput;
      machine.quitRequested = true;
    }
    std::string problem;
    if (status == kExitOk && !loadSnapshot.empty() && !machine.LoadSnapshot(loadSnapshot, problem)) {
      std::fprintf(stderr, "kolvo-run: %s: %s\n", loadSnapshot.c_str(), problem.c_str());
      status = kExitBadInput;
      machine.quitRequested = true;
    }
    start = std::chrono::steady_clock::now();
  };
  application.afterRun = [&](Machine& machine) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    console.FollowEmulatedTime(nullptr);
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
    if (status != kExitOk) return;
    const std::string shortfall = hook.TypingShortfall(machine.frontEnd->typeQueue);
    if (!shortfall.empty()) std::fprintf(stderr, "kolvo-run: --type: %s\n", shortfall.c_str());
    if (const int signal = QuitSignal(); signal != 0) {
      std::fprintf(stderr, "kolvo-run: stopped by %s\n", QuitSignalName(signal));
      status = 128 + signal;
    } else if (machine.exitCode >= 0) {
      status = machine.exitCode;
    } else if (options.exitPort) {
      status = kExitCycleLimit;
    } else if (!shortfall.empty()) {
      status = kExitBadInput;
    }
    if (!options.saveSnapshot.empty() && !machine.SaveSnapshot(options.saveSnapshot)) {
      const int error = errno;
      std::string problem = OutputFileProblem(options.saveSnapshot);
      if (problem.empty()) problem = std::strerror(error);
      std::fprintf(stderr, "kolvo-run: cannot write the snapshot %s: %s\n", options.saveSnapshot.c_str(),
                   problem.c_str());
      status = kExitBadInput;
    }
  };
  application.Run();

  // The pictures and the sound are written after the run; one that cannot
  // be written makes the run fail even though the machine finished.
  std::string error;
  if (wav.IsOpen() && !wav.Finish(error)) {
    std::fprintf(stderr, "kolvo-run: %s\n", error.c_str());
    status = kExitBadInput;
  }
  if (!options.screenshot.empty() &&
      !WritePng(options.screenshot, kPictureWidth, kPictureHeight, PictureToRgb(state.frameBuffer.get()), error)) {
    std::fprintf(stderr, "kolvo-run: %s\n", error.c_str());
    status = kExitBadInput;
  }
  if (!options.topScreen.empty() &&
      !WritePng(options.topScreen, Console::kTopWidth, Console::kScreenHeight,
                ScreenToRgb(console.TopFrontBuffer(), Console::kTopWidth), error)) {
    std::fprintf(stderr, "kolvo-run: %s\n", error.c_str());
    status = kExitBadInput;
  }
  return status;
}

}  // namespace kolvo
