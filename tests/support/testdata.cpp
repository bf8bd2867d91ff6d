/*
 * Looks up the tests' environment settings and loads files, reporting failure as an empty string
 * or false; ReadFile's result is also empty for an empty file.
 */
#include "support/testdata.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace kolvo::test {

std::string TestDataDir() {
  const char* dir = std::getenv("KOLVO_TESTDATA");
  if (dir == nullptr || *dir == '\0') return "";
  struct stat info {};
  if (stat(dir, &info) != 0 || !S_ISDIR(info.st_mode)) return "";
  return dir;
}

bool RunningInCi() {
  const char* ci = std::getenv("CI");
  // The null check must come first: a std::string cannot be built from null.
  return ci != nullptr && std::string(ci) == "true";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace kolvo::test
