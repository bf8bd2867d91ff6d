/*
 * Checks that CardRoot turns the paths a program asks for into host paths that stay under one
 * folder, and that PrepareCardFolder creates that folder. The first test compares resolved text
 * alone and needs no such folder on disk. The second makes a real one and checks the results
 * through the file system, so links in the path are followed as well.
 */
#include "frontend/console/card.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace kolvo {
namespace {

namespace fs = std::filesystem;

TEST(CardRoot, PathsResolveInsideTheCardFolderWhateverTheyAskFor) {
  const CardRoot card("/home/user/sd/");
  const struct {
    const char* path;
    const char* base;
    const char* host;
  } cases[] = {
      {"/c64/prefs.ini", "/", "/home/user/sd/c64/prefs.ini"},
      {"sdmc:/c64/prefs.ini", "/", "/home/user/sd/c64/prefs.ini"},
      {"sdmc:/", "/", "/home/user/sd"},
      {"", "/", "/home/user/sd"},
      {"game.d64", "/games/", "/home/user/sd/games/game.d64"},
      {"game.d64", "sdmc:/games", "/home/user/sd/games/game.d64"},
      {"/a/./b//c/", "/", "/home/user/sd/a/b/c"},
      {"../x", "/games", "/home/user/sd/x"},
      // Whatever climbs above the root stays at the root.
      {"..", "/", "/home/user/sd"},
      {"/../../etc/passwd", "/", "/home/user/sd/etc/passwd"},
      {"sdmc:/../../../etc/passwd", "/", "/home/user/sd/etc/passwd"},
      {"../../../../etc/passwd", "/games/a", "/home/user/sd/etc/passwd"},
      {"x", "/../../..", "/home/user/sd/x"},
      {"/games/../../c64/../..", "/", "/home/user/sd"},
      // Only a leading "sdmc:" names the card; elsewhere it is a plain name.
      {"/sdmc:/x", "/", "/home/user/sd/sdmc:/x"},
      {"..\\..\\x", "/", "/home/user/sd/..\\..\\x"},
  };
  for (const auto& c : cases) {
    std::string host;
    ASSERT_TRUE(card.Resolve(c.path, host, c.base)) << c.path;
    EXPECT_EQ(host, c.host) << c.path << " from " << c.base;
  }
  std::string host = "unchanged";
  // The explicit length keeps the zero byte inside the view. A C string would end there, so the
  // text checked and the path opened could differ; such a path is refused.
  EXPECT_FALSE(card.Resolve(std::string_view("/c64/a\0/../../x", 16), host));
  EXPECT_FALSE(CardRoot().Resolve("/c64/prefs.ini", host));
  // Both refusals must leave the caller's string as it was.
  EXPECT_EQ(host, "unchanged");
}

TEST(CardRoot, NothingResolvedLeavesTheFolderOnDisk) {
  // The process number keeps test runs going on at the same time out of each other's folder.
  const fs::path root = fs::temp_directory_path() / ("kolvo-card-" + std::to_string(::getpid()));
  fs::remove_all(root);
  std::string error;
  ASSERT_TRUE(PrepareCardFolder(root.string(), error)) << error;
  EXPECT_TRUE(fs::is_directory(root / "c64"));
  ASSERT_TRUE(PrepareCardFolder(root.string(), error)) << "a second start finds it made";

  const CardRoot card(root.string());
  for (const char* path : {"../outside", "/../../../../../../tmp", "sdmc:/c64/../../..", "../" }) {
    std::string host;
    ASSERT_TRUE(card.Resolve(path, host));
    const fs::path resolved = fs::weakly_canonical(host);
    const fs::path canonicalRoot = fs::weakly_canonical(root);
    // The comparison goes by path components: when the root is used up, the resolved path begins
    // with it. Comparing text would also accept a neighbour whose name merely starts the same.
    const auto [end, ignored] = std::mismatch(canonicalRoot.begin(), canonicalRoot.end(), resolved.begin(), resolved.end());
    EXPECT_EQ(end, canonicalRoot.end()) << path << " -> " << resolved;
  }
  fs::remove_all(root);

  EXPECT_FALSE(PrepareCardFolder("/proc/kolvo-cannot-be-made", error));
  EXPECT_NE(error.find("/proc/kolvo-cannot-be-made"), std::string::npos) << error;
  EXPECT_FALSE(PrepareCardFolder("", error));
}

}  // namespace
}  // namespace kolvo
