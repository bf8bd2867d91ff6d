// Runs the public C64 test-program bench through kolvo-run, several programs
// at a time, and compares the results with the project's pass list.
//
//   bench_runner --kolvo-run PATH --bench DIR --pass-list FILE
//                [--jobs N] [--work DIR] [--only TEXT] [--results FILE]
//
// Protocol of each line of DIR/tests.txt:
//   FOLDER PROGRAM KIND CYCLES [drive8=IMAGE] [reu=SIZE] [expect:error|expect:timeout]
// exitcode: the program writes 0 to $D7FF to pass; screenshot: after the run
// the picture is compared, pixel by nearest palette colour, with
// FOLDER/references/PROGRAM.png. Programs under drive/ run with the
// processor-level drive. Disk images are copied first: drives write in place.
//
// Exit status 0 when every program on the pass list passed; programs that
// pass without being listed are named so that the list can grow.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/png_file.h"
#include "frontend/presentation.h"

// Reads the test list and the pass list, runs each selected program in its own kolvo-run process
// and reports how the results differ from the pass list. Each program becomes a BenchRun, which
// prepares a folder and starts the process in Start, and judges the exit status or the picture in
// Finish. The main loop keeps up to the chosen number of processes going, polls for ended children
// and hands each wait status to the run with that process id. Afterwards the runs are sorted by
// name and counted per top folder; only a listed program that failed makes the exit status 1.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using kolvo::ReadPng;
using kolvo::ScreenPalette;

// The exit status taken to mean that kolvo-run used up its cycles without a result from the
// program.
constexpr int kExitCycleLimit = 124;
// Far beyond what the slowest program needs at the machine's speed; a run
// that takes longer has hung.
constexpr int kWallSecondsPerRun = 900;

// One line of tests.txt. Key names the program in the pass list, in --only and in the reports, so
// its form has to match the pass list's entries.
struct BenchTest {
  std::string folder;
  std::string program;
  std::string kind;  // exitcode or screenshot
  unsigned long long cycles = 0;
  std::string drive8;
  std::string reu;
  bool expectError = false;
  bool expectTimeout = false;

  std::string Key() const { return folder + "/" + program; }
  // The first part of the folder path, or the whole of it when there is no slash: "drive/a/b"
  // gives "drive". It selects the processor-level drive as well as the row in the summary.
  std::string Group() const { return folder.substr(0, folder.find('/')); }
};

// The detail stays empty for a pass. A run that never started keeps 0 seconds.
struct Outcome {
  bool passed = false;
  std::string detail;
  double seconds = 0;
};

// The first three paths are required. ParseOptions fills in a work folder when none is given and
// keeps jobs at 1 or more, without which the main loop would start nothing.
struct Options {
  std::string kolvoRun;
  std::string bench;
  std::string passList;
  std::string work;
  std::string only;
  std::string results;
  int jobs = 2;
};

// Stops at the first line it cannot read and names it in the error; the tests found up to then
// remain in the vector.
bool ParseTests(const std::string& path, std::vector<BenchTest>& tests, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  // Keyed by folder and program alone, so of two lines for one program the first wins, even if
  // their other words differ.
  std::set<std::string> seen;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    BenchTest test;
    words >> test.folder >> test.program >> test.kind >> test.cycles;
    // The stream fails when one of the four fields is missing or the cycle count is not a number.
    // A count of 0 is refused as well.
    if (!words || (test.kind != "exitcode" && test.kind != "screenshot") || test.cycles == 0) {
      error = path + ":" + std::to_string(number) + ": cannot read \"" + line + "\"";
      return false;
    }
    std::string word;
    while (words >> word) {
      // Searching backwards from position 0 can match only at the start, so this is a prefix test.
      if (word.rfind("drive8=", 0) == 0) {
        test.drive8 = word.substr(7);
      } else if (word.rfind("reu=", 0) == 0) {
        test.reu = word.substr(4);
      } else if (word == "expect:error") {
        test.expectError = true;
      } else if (word == "expect:timeout") {
        test.expectTimeout = true;
      } else {
        error = path + ":" + std::to_string(number) + ": unknown word " + word;
        return false;
      }
    }
    // The collection lists one program twice; it runs once.
    if (!seen.insert(test.Key()).second) continue;
    tests.push_back(test);
  }
  return true;
}

std::set<std::string> ReadPassList(const std::string& path) {
  std::set<std::string> names;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The name ends at the first blank, tab or #, so "drive/a.prg # slow" yields "drive/a.prg".
    // Without any of them the whole line is the name, and a line that starts with one is skipped.
    const size_t end = line.find_first_of(" \t#");
    const std::string name = line.substr(0, end);
    if (!name.empty()) names.insert(name);
  }
  return names;
}

// Palette index of the nearest colour; the reference's RGB values may come
// from another palette.
int NearestColour(const uint8_t* rgb) {
  int best = 0;
  // A negative distance marks that nothing has been compared yet, so index 0 is always taken
  // first. On a tie the lower index stays.
  long bestDistance = -1;
  for (int index = 0; index < 16; ++index) {
    const long red = rgb[0] - ScreenPalette[index].red;
    const long green = rgb[1] - ScreenPalette[index].green;
    const long blue = rgb[2] - ScreenPalette[index].blue;
    const long distance = red * red + green * green + blue * blue;
    if (bestDistance < 0 || distance < bestDistance) {
      bestDistance = distance;
      best = index;
    }
  }
  return best;
}

// Both pictures are 384 x 272 with the display window at the same place, so
// they are compared pixel for pixel.
bool SamePicture(const std::string& ours, const std::string& reference, std::string& detail) {
  int width = 0, height = 0, referenceWidth = 0, referenceHeight = 0;
  std::vector<uint8_t> ourPixels, referencePixels;
  std::string error;
  if (!ReadPng(ours, width, height, ourPixels, error) ||
      !ReadPng(reference, referenceWidth, referenceHeight, referencePixels, error)) {
    detail = error;
    return false;
  }
  // Checked before the loop, which uses one offset for both pixel arrays and so relies on equal
  // sizes.
  if (width != referenceWidth || height != referenceHeight) {
    detail = "picture is " + std::to_string(width) + "x" + std::to_string(height) + ", reference " +
             std::to_string(referenceWidth) + "x" + std::to_string(referenceHeight);
    return false;
  }
  long differing = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Three bytes per pixel, row after row: at a width of 384 the pixel at 10,2 starts at byte
      // (2 * 384 + 10) * 3 = 2334.
      const size_t at = (static_cast<size_t>(y) * width + x) * 3;
      // Palette indexes are compared instead of RGB values, so two shades of the same colour count
      // as equal.
      if (NearestColour(&ourPixels[at]) != NearestColour(&referencePixels[at])) {
        // The count is 0 only at the first difference, so that position is kept while the count
        // goes on.
        if (differing++ == 0) {
          firstX = x;
          firstY = y;
        }
      }
    }
  }
  if (differing == 0) return true;
  detail = std::to_string(differing) + " pixels differ, first at " + std::to_string(firstX) + "," +
           std::to_string(firstY);
  return false;
}

// One program's run, used in the order Start, then KillIfOverdue while it lasts, then Finish once
// the child has been waited for. When Start returns false the outcome is already set and Finish
// must not follow. The options are held by reference and have to outlive the run; the test is a
// copy.
class BenchRun {
 public:
  BenchRun(const Options& runOptions, const BenchTest& benchTest, int number)
      : options(runOptions), test(benchTest), folder(fs::path(runOptions.work) / ("run" + std::to_string(number))) {}

  // Prepares the folder and starts kolvo-run; false with the reason in `outcome`.
  bool Start() {
    std::error_code code;
    // Clears what an earlier run left under the same number, so that an old picture is not taken
    // for this run's.
    fs::remove_all(folder, code);
    fs::create_directories(folder / "sd", code);
    if (code) return Refuse("cannot make " + folder.string() + ": " + code.message());
    const fs::path source = fs::path(options.bench) / test.folder;
    // The SD folder, like the log, the picture and the disk copy, lies in the run's own folder, so
    // that runs at the same time do not share files.
    std::vector<std::string> arguments = {options.kolvoRun,  "--settings", "/dev/null", "--sd",
                                          (folder / "sd").string(), "--exit-port", "--cycles",
                                          std::to_string(test.cycles), "--autostart",
                                          (source / test.program).string()};
    if (!test.drive8.empty()) {
      // Only the file name is kept, so an image from a subfolder lands directly in the run's
      // folder.
      const fs::path image = folder / fs::path(test.drive8).filename();
      fs::copy_file(source / test.drive8, image, fs::copy_options::overwrite_existing, code);
      if (code) return Refuse("cannot copy " + (source / test.drive8).string() + ": " + code.message());
      // The copy can take over a read-only mode from the source, and the drive has to write to it.
      fs::permissions(image, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add, code);
      arguments.insert(arguments.end(), {"--drive8", image.string()});
    }
    if (!test.reu.empty()) arguments.insert(arguments.end(), {"--reu", test.reu});
    if (test.Group() == "drive") arguments.push_back("--true-drive");
    if (test.kind == "screenshot") arguments.insert(arguments.end(), {"--screenshot", Picture()});

    // The pointers refer to the strings in arguments, which must not change or go away before the
    // spawn. The list has to end in a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = (folder / "log.txt").string();
    // The order matters: standard output is opened on the log first, then standard error is made a
    // duplicate of it. The other way round, errors would go to the runner's own output.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The error number is the return value, not errno. The path is used as given, without a search
    // through PATH.
    const int failed = posix_spawn(&pid, options.kolvoRun.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return Refuse("cannot start " + options.kolvoRun + ": " + std::strerror(failed));
    started = std::chrono::steady_clock::now();
    return true;
  }

  bool Running() const { return pid > 0; }
  pid_t Pid() const { return pid; }

  // Only sends the signal and notes it. The run stays in the list until waitpid reports the child,
  // and Finish then reads the note. Until that wait the process id cannot pass to another process,
  // so sending the signal again hits only this child.
  void KillIfOverdue() {
    if (pid > 0 && Elapsed() > kWallSecondsPerRun) {
      kill(pid, SIGKILL);
      killed = true;
    }
  }

  // kolvo-run has ended with this wait status.
  void Finish(int waitStatus) {
    // The id is free for reuse once the child has been waited for, so it is forgotten first.
    pid = 0;
    outcome.seconds = Elapsed();
    // The result before expect:error is applied, which turns it round further down.
    bool plainPass = false;
    if (killed) {
      outcome.detail = "no result within " + std::to_string(kWallSecondsPerRun) + " s of wall time";
    } else if (!WIFEXITED(waitStatus)) {
      outcome.detail = "kolvo-run ended by signal " + std::to_string(WTERMSIG(waitStatus));
    } else {
      const int status = WEXITSTATUS(waitStatus);
      // Comes before the kind, so for such a test an exit status of 0 is a failure and only the
      // cycle limit passes.
      if (test.expectTimeout) {
        plainPass = status == kExitCycleLimit;
        if (!plainPass) outcome.detail = "expected no result, got exit status " + std::to_string(status);
      } else if (test.kind == "exitcode") {
        plainPass = status == 0;
        if (!plainPass) {
          outcome.detail = status == kExitCycleLimit ? "no result within the cycle limit"
                                                     : "exit status " + std::to_string(status);
        }
      } else if (status == 1) {
        outcome.detail = "kolvo-run refused the run (exit status 1)";
      } else {
        const fs::path reference = fs::path(options.bench) / test.folder / "references" / (test.program + ".png");
        plainPass = SamePicture(Picture(), reference.string(), outcome.detail);
      }
    }
    // Here a plain failure is the pass, whether from the exit status, a signal or the picture. A
    // run killed for taking too long still does not count.
    if (test.expectError) {
      outcome.passed = !plainPass && !killed;
      outcome.detail = outcome.passed ? "" : "expected to fail, but passed";
    } else {
      outcome.passed = plainPass;
    }
    // The folder of a failed run stays, with its log and any picture, and the regression report
    // names it.
    if (outcome.passed) {
      std::error_code code;
      fs::remove_all(folder, code);
    } else if (outcome.detail.empty()) {
      outcome.detail = "failed";
    }
  }

  const BenchTest& Test() const { return test; }
  const Outcome& Result() const { return outcome; }
  const fs::path& Folder() const { return folder; }

 private:
  // Records the reason and returns false, so that Start can report and leave in one statement.
  // Such a run counts as failed even under expect:error, because Finish never sees it.
  bool Refuse(const std::string& reason) {
    outcome.passed = false;
    outcome.detail = reason;
    return false;
  }
  std::string Picture() const { return (folder / "picture.png").string(); }
  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }

  const Options& options;
  BenchTest test;
  fs::path folder;
  pid_t pid = 0;
  bool killed = false;
  std::chrono::steady_clock::time_point started;
  Outcome outcome;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Each option takes a value, so a last argument standing alone is reported as lacking one
    // before its name is looked at.
    if (i + 1 >= argc) {
      std::fprintf(stderr, "bench_runner: missing value for %s\n", arg.c_str());
      return false;
    }
    const std::string value = argv[++i];
    if (arg == "--kolvo-run") {
      options.kolvoRun = value;
    } else if (arg == "--bench") {
      options.bench = value;
    } else if (arg == "--pass-list") {
      options.passList = value;
    } else if (arg == "--work") {
      options.work = value;
    } else if (arg == "--only") {
      options.only = value;
    } else if (arg == "--results") {
      options.results = value;
    } else if (arg == "--jobs") {
      // Text that is not a number becomes 0 and then 1.
      options.jobs = std::max(1, std::atoi(value.c_str()));
    } else {
      std::fprintf(stderr, "bench_runner: unknown option %s\n", arg.c_str());
      return false;
    }
  }
  if (options.kolvoRun.empty() || options.bench.empty() || options.passList.empty()) {
    std::fprintf(stderr, "bench_runner: --kolvo-run, --bench and --pass-list are needed\n");
    return false;
  }
  if (options.work.empty()) options.work = (fs::temp_directory_path() / "kolvo-bench").string();
  return true;
}

}  // namespace

// Exit status 2 means that the options or the test list could not be read, which keeps it apart
// from 1 for regressions.
int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) return 2;
  std::vector<BenchTest> tests;
  std::string error;
  if (!ParseTests((fs::path(options.bench) / "tests.txt").string(), tests, error)) {
    std::fprintf(stderr, "bench_runner: %s\n", error.c_str());
    return 2;
  }
  if (!options.only.empty()) {
    // Keeps the programs whose key contains the text anywhere. Regressions are counted from the
    // runs made, so listed programs left out here do not count as failed.
    std::erase_if(tests, [&](const BenchTest& test) { return test.Key().find(options.only) == std::string::npos; });
  }
  const std::set<std::string> passList = ReadPassList(options.passList);
  // The slowest first, so that the long runs overlap the many short ones.
  std::stable_sort(tests.begin(), tests.end(),
                   [](const BenchTest& a, const BenchTest& b) { return a.cycles > b.cycles; });

  const auto start = std::chrono::steady_clock::now();
  // Owns each run until the report is done. The list of running ones holds plain pointers, which
  // stay valid as this vector grows because the runs themselves do not move.
  std::vector<std::unique_ptr<BenchRun>> runs;
  std::vector<BenchRun*> running;
  size_t next = 0;
  while (next < tests.size() || !running.empty()) {
    while (next < tests.size() && static_cast<int>(running.size()) < options.jobs) {
      // The position in the sorted list numbers the work folder, so no two runs get the same one.
      runs.push_back(std::make_unique<BenchRun>(options, tests[next], static_cast<int>(next)));
      ++next;
      // A refused run takes up no slot but stays in runs, so the report still shows it.
      if (runs.back()->Start()) running.push_back(runs.back().get());
    }
    if (running.empty()) continue;
    int waitStatus = 0;
    // Does not block, so that overdue runs are looked for every 20 ms or so while no child has
    // ended.
    const pid_t ended = waitpid(-1, &waitStatus, WNOHANG);
    if (ended <= 0) {
      for (BenchRun* run : running) run->KillIfOverdue();
      usleep(20000);
      continue;
    }
    for (auto it = running.begin(); it != running.end(); ++it) {
      if ((*it)->Pid() != ended) continue;
      (*it)->Finish(waitStatus);
      // Erasing invalidates the iterator, so the loop has to end right after it.
      running.erase(it);
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  struct Counts {
    int total = 0, passed = 0, failed = 0, regressions = 0, newPasses = 0;
  };
  std::map<std::string, Counts> groups;
  Counts all;
  std::vector<const BenchRun*> regressions, newPasses;
  std::ostringstream results;
  // The runs were made slowest first; sorting by key gives reports that can be compared from one
  // run to the next.
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) { return a->Test().Key() < b->Test().Key(); });
  for (const auto& run : runs) {
    const BenchTest& test = run->Test();
    const Outcome& outcome = run->Result();
    const bool listed = passList.count(test.Key()) != 0;
    // The same counting goes to the program's group and to the total, so the rows always add up to
    // the last one.
    for (Counts* counts : {&groups[test.Group()], &all}) {
      ++counts->total;
      if (outcome.passed) {
        ++counts->passed;
        if (!listed) ++counts->newPasses;
      } else {
        ++counts->failed;
        if (listed) ++counts->regressions;
      }
    }
    if (outcome.passed && !listed) newPasses.push_back(run.get());
    if (!outcome.passed && listed) regressions.push_back(run.get());
    char line[512];
    std::snprintf(line, sizeof line, "%-4s %-60s %6.1f s  %s\n", outcome.passed ? "pass" : "FAIL", test.Key().c_str(),
                  outcome.seconds, outcome.detail.c_str());
    results << line;
  }
  if (!options.results.empty()) std::ofstream(options.results) << results.str();

  std::printf("%-20s %6s %7s %7s %12s %12s\n", "folder", "total", "passed", "failed", "regressions", "new passes");
  for (const auto& [name, counts] : groups) {
    std::printf("%-20s %6d %7d %7d %12d %12d\n", name.c_str(), counts.total, counts.passed, counts.failed,
                counts.regressions, counts.newPasses);
  }
  std::printf("%-20s %6d %7d %7d %12d %12d\n", "all", all.total, all.passed, all.failed, all.regressions,
              all.newPasses);
  std::printf("%.0f s wall time, %d at a time; failures other than regressions are expected (not on %s)\n", seconds,
              options.jobs, fs::path(options.passList).filename().c_str());
  for (const BenchRun* run : newPasses) {
    std::printf("new pass, add it to the pass list: %s\n", run->Test().Key().c_str());
  }
  for (const BenchRun* run : regressions) {
    std::printf("REGRESSION: %s: %s (files in %s)\n", run->Test().Key().c_str(), run->Result().detail.c_str(),
                run->Folder().c_str());
  }
  return regressions.empty() ? 0 : 1;
}
