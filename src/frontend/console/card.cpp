/*
 * Works on the text of card paths: a path is split into names, "." and ".." are settled on that
 * list, and the rest is joined again behind the host folder. Resolve goes through Normalize, so a
 * path is already plain when the folder is put in front of it. Two free functions choose the
 * default card folder and create it.
 */
#include "frontend/console/card.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

namespace kolvo {

namespace {

constexpr std::string_view kDevicePrefix = "sdmc:";

// Adds to the names already there, so a ".." here can also take away a name that the base
// supplied.
void AppendNames(std::string_view path, std::vector<std::string_view>& names) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view name = path.substr(start, end - start);
    if (name == "..") {
      // At the root ".." stays at the root, as on any file system.
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(name);
    }
    // After the last name this makes start size + 1, which ends the loop.
    start = end + 1;
  }
}

std::string_view WithoutDevice(std::string_view path) {
  if (path.substr(0, kDevicePrefix.size()) == kDevicePrefix) path.remove_prefix(kDevicePrefix.size());
  return path;
}

}  // namespace

CardRoot::CardRoot(std::string hostFolder) : hostFolder_(std::move(hostFolder)) {
  while (hostFolder_.size() > 1 && hostFolder_.back() == '/') hostFolder_.pop_back();
}

std::string CardRoot::Normalize(std::string_view cardPath, std::string_view base) {
  cardPath = WithoutDevice(cardPath);
  std::vector<std::string_view> names;
  // A path without a leading slash starts from the base: "../b.d64" from "/games/a" gives
  // "/games/b.d64".
  if (cardPath.empty() || cardPath.front() != '/') AppendNames(WithoutDevice(base), names);
  AppendNames(cardPath, names);
  std::string result;
  for (std::string_view name : names) {
    result += '/';
    result += name;
  }
  return result.empty() ? "/" : result;
}

bool CardRoot::Resolve(std::string_view cardPath, std::string& hostPath, std::string_view base) const {
  if (!Present()) return false;
  // C file functions end a path at its first NUL and would open something other than the full text
  // names.
  if (cardPath.find('\0') != std::string_view::npos || base.find('\0') != std::string_view::npos) return false;
  const std::string normal = Normalize(cardPath, base);
  hostPath = hostFolder_ == "/" ? normal : (normal == "/" ? hostFolder_ : hostFolder_ + normal);
  return true;
}

std::string DefaultCardFolder() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome != nullptr && dataHome[0] == '/') return std::string(dataHome) + "/kolvo/sd";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/kolvo/sd";
  return "";
}

bool PrepareCardFolder(const std::string& folder, std::string& error) {
  if (folder.empty()) {
    error = "no card folder: give --sd DIR (neither XDG_DATA_HOME nor HOME is set)";
    return false;
  }
  std::error_code code;
  std::filesystem::create_directories(std::filesystem::path(folder) / "c64", code);
  // The folder test runs only if creation reported no error, so the message of the first failure
  // is kept.
  if (code || !std::filesystem::is_directory(std::filesystem::path(folder) / "c64", code)) {
    error = "cannot make the card folder " + folder + "/c64: " + (code ? code.message() : "not a folder");
    return false;
  }
  return true;
}

}  // namespace kolvo
