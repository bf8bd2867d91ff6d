#pragma once

#include <string>
#include <string_view>

namespace kolvo {

// The memory card: a folder of the host that stands for "sdmc:/". Card paths
// ("/c64/prefs.ini", "sdmc:/games/x.d64", or relative to a card folder) are
// resolved inside it; ".." stops at the card's root, so no path can leave
// it. Symbolic links inside the folder are followed: only the user can put
// them there.
class CardRoot {
 public:
  CardRoot() = default;  // no card: nothing resolves
  explicit CardRoot(std::string hostFolder);

  bool Present() const { return !hostFolder_.empty(); }
  const std::string& HostFolder() const { return hostFolder_; }

  // The host path of a card path; relative paths are taken from `base` (a
  // card path). False for a path holding a NUL byte or when there is no card.
  bool Resolve(std::string_view cardPath, std::string& hostPath, std::string_view base = "/") const;

  // The card path in its plain form: "/" followed by the names, without
  // "sdmc:", ".", ".." or repeated slashes.
  static std::string Normalize(std::string_view cardPath, std::string_view base = "/");

 private:
  std::string hostFolder_;
};

// $XDG_DATA_HOME/kolvo/sd, or ~/.local/share/kolvo/sd; "" when neither
// variable is set.
std::string DefaultCardFolder();

// Makes sure the card folder and its c64/ subfolder exist; false with a
// message naming the folder when they cannot be made.
bool PrepareCardFolder(const std::string& folder, std::string& error);

}  // namespace kolvo
