/*
 * Checks how folders are listed, how long names scroll, how the directory inside a D64 image is
 * read, and what is typed to load a file from it. The folder tests fill a temporary folder, wrap
 * it in a CardRoot and let ScanDirectory rewrite the path and the entries it is given. The disk
 * tests build an image in memory with D64Builder, write it out and read it back with
 * ReadDiskDirectory. The builder puts bytes straight into track 18, so a test can make directories
 * with broken links as easily as sound ones.
 */
#include "frontend/browser.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "front_end_fixture.h"

namespace kolvo {
namespace {

namespace fs = std::filesystem;
using test::TemporaryFolder;

void Touch(const std::string& path, const std::string& content = "x") { std::ofstream(path) << content; }

// The names and kinds of a listing, in its order.
std::vector<std::pair<std::string, EntryKind>> Listed(const std::vector<BrowserEntry>& entries) {
  std::vector<std::pair<std::string, EntryKind>> listed;
  for (const BrowserEntry& entry : entries) listed.emplace_back(entry.name, entry.kind);
  return listed;
}

// Name and kind must match in the same entry, but its place doesn't count; tests about order look
// at the indexes instead.
bool Contains(const std::vector<BrowserEntry>& entries, const std::string& name, EntryKind kind) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const BrowserEntry& e) { return e.name == name && e.kind == kind; });
}

TEST(BrowserListing, EndingsInAnyCaseFoldersAndNoHiddenOrOtherFiles) {
  TemporaryFolder card;
  // The last name is an ending with no dot before it, and "._GAME.d64" has a listed ending but is
  // hidden by its leading dot. Both must stay out.
  for (const char* name : {"GAME.D64", "tape.T64", "prog.Prg", "notes.txt", "._GAME.d64", "snap.FSS", "d64"}) {
    Touch(card.path + "/" + name);
  }
  fs::create_directory(card.path + "/games.d64.txt");  // a folder is listed whatever its name
  const CardRoot root(card.path);

  std::string path = "sdmc:/";
  std::vector<BrowserEntry> entries;
  ASSERT_TRUE(ScanDirectory(root, path, kBrowseImages, entries));
  EXPECT_EQ(entries.size(), 4u) << ::testing::PrintToString(Listed(entries));
  EXPECT_TRUE(Contains(entries, "GAME.D64", EntryKind::DiskImage));
  EXPECT_TRUE(Contains(entries, "tape.T64", EntryKind::TapeArchive));
  EXPECT_TRUE(Contains(entries, "prog.Prg", EntryKind::Program));
  EXPECT_TRUE(Contains(entries, "games.d64.txt/", EntryKind::Folder));
  EXPECT_FALSE(Contains(entries, "../", EntryKind::Folder)) << "no way up from the card's root";

  // Scans into the vector still holding four entries, so a count of 2 also shows that a scan
  // replaces the old list.
  ASSERT_TRUE(ScanDirectory(root, path, kBrowseSnapshots, entries));
  EXPECT_EQ(entries.size(), 2u) << ::testing::PrintToString(Listed(entries));
  EXPECT_TRUE(Contains(entries, "snap.FSS", EntryKind::Snapshot));
  EXPECT_TRUE(Contains(entries, "games.d64.txt/", EntryKind::Folder));
}

TEST(BrowserListing, BelowTheRootTheWayUpComesFirstAndThePathIsPlain) {
  TemporaryFolder card;
  fs::create_directories(card.path + "/a/b");
  Touch(card.path + "/a/b/x.prg");
  const CardRoot root(card.path);
  // The path is both input and output: the scan writes the resolved form back, so later steps can
  // be appended to a path without dots.
  std::string path = "sdmc:/a/../a/b/";
  std::vector<BrowserEntry> entries;
  ASSERT_TRUE(ScanDirectory(root, path, kBrowseImages, entries));
  EXPECT_EQ(path, "sdmc:/a/b/");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "../");
  EXPECT_EQ(entries[0].kind, EntryKind::Folder);
  EXPECT_EQ(entries[1].name, "x.prg");

  path += "../../";
  ASSERT_TRUE(ScanDirectory(root, path, kBrowseImages, entries));
  EXPECT_EQ(path, "sdmc:/");

  path = "sdmc:/missing/";
  // The vector still holds the root's listing here. A failed scan must empty it, or the old
  // entries would seem to belong to the missing folder.
  EXPECT_FALSE(ScanDirectory(root, path, kBrowseImages, entries));
  EXPECT_TRUE(entries.empty());
}

TEST(BrowserListing, FolderOfMoreThanThePlacesAndNamesLongerThanASlot) {
  TemporaryFolder card;
  fs::create_directory(card.path + "/many");
  // With "../" in place 0, file N lands in place N + 1, so 999.prg takes place 1000 and the files
  // 1000 to 1009 are dropped. Sorting has to come before the cut for this to hold.
  for (int i = 0; i < 1010; ++i) Touch(card.path + "/many/" + std::to_string(i) + ".prg");
  const std::string longFile = std::string(251, 'f') + ".d64";  // 255 bytes, the most a name can have
  const std::string longFolder(255, 'd');
  Touch(card.path + "/" + longFile);
  fs::create_directory(card.path + "/" + longFolder);
  const CardRoot root(card.path);

  std::string path = "sdmc:/many/";
  std::vector<BrowserEntry> entries;
  ASSERT_TRUE(ScanDirectory(root, path, kBrowseImages, entries));
  EXPECT_EQ(entries.size(), static_cast<size_t>(kMaxBrowserEntries));
  EXPECT_EQ(entries[0].name, "../");
  EXPECT_EQ(entries[1].name, "0.prg");
  EXPECT_EQ(entries.back().name, "999.prg") << "the first thousand in order, whatever the file system's order";

  path = "sdmc:/";
  ASSERT_TRUE(ScanDirectory(root, path, kBrowseImages, entries));
  for (const BrowserEntry& entry : entries) {
    EXPECT_LE(entry.name.size(), kNameSlot - 1);
    // The flag tells a shortened name from a whole one: both 255-byte names are cut, while "many/"
    // fits.
    EXPECT_EQ(entry.cut, entry.name != "many/") << entry.name;
  }
  // Of the 255 bytes 254 remain, so the shown name ends in ".d6". The kind is still DiskImage,
  // which means it is judged by the full name before the cut.
  EXPECT_TRUE(Contains(entries, longFile.substr(0, 254), EntryKind::DiskImage));
  // The slash counts towards the 254 bytes, so a folder keeps one byte less of its own name than a
  // file does.
  EXPECT_TRUE(Contains(entries, longFolder.substr(0, 253) + "/", EntryKind::Folder));
}

TEST(BrowserListing, FoldersFirstThenFilesEachByNameWithNumbersByValue) {
  TemporaryFolder card;
  fs::create_directories(card.path + "/sub/zeta");
  fs::create_directories(card.path + "/sub/Alpha");
  for (const char* name : {"b.prg", "disk 10.d64", "A.d64", "disk 2.d64", "disk 02b.t64"}) {
    Touch(card.path + "/sub/" + name);
  }
  const CardRoot root(card.path);
  std::string path = "sdmc:/sub/";
  std::vector<BrowserEntry> entries;
  ASSERT_TRUE(ScanDirectory(root, path, kBrowseImages, entries));
  std::vector<std::string> names;
  for (const BrowserEntry& entry : entries) names.push_back(entry.name);
  // By value 2 and 02 are equal, so the next character decides and '.' sorts before 'b'. Plain
  // byte order would put "disk 02b" first and "disk 10" ahead of "disk 2".
  EXPECT_EQ(names, (std::vector<std::string>{"../", "Alpha/", "zeta/", "A.d64", "b.prg", "disk 2.d64",
                                             "disk 02b.t64", "disk 10.d64"}));
}

TEST(BrowserListing, ALongNameScrollsThroughItsRowAndBack) {
  const std::string name = "abcdefghij";  // four characters more than the row
  // One round is a rest at the start, four steps out, a rest at the end and four steps back, 2 *
  // rest + 8 * step in all. At 2 * rest + 5 * step the name is one step back from offset 4, so it
  // shows from offset 3, "defghi".
  const uint64_t rest = kScrollRest, step = kScrollStep;
  const struct {
    uint64_t elapsed;
    const char* shown;
  } cases[] = {
      {0, "abcdef"},
      {rest - 1, "abcdef"},
      {rest + step, "bcdefg"},
      {rest + 4 * step, "efghij"},
      {2 * rest + 4 * step - 1, "efghij"},  // resting at the end
      {2 * rest + 5 * step, "defghi"},      // on the way back
      {2 * rest + 8 * step, "abcdef"},      // and round again
  };
  for (const auto& c : cases) EXPECT_EQ(ScrolledName(name, 6, c.elapsed), c.shown) << c.elapsed;
  // A name that fits its row stays still however much time has passed.
  EXPECT_EQ(ScrolledName("short", 6, 12345 * step), "short");
}

// A blank 35-track image with directory entries written into track 18.
struct D64Builder {
  // 683 blocks of 256 bytes make 174,848. The 17 tracks before track 18 have 21 sectors each, so
  // 18/0 starts at 357 * 256 = 0x16500, and the disk name lies 0x90 bytes into it, padded with
  // 0xA0.
  D64Builder() : bytes(174'848, 0) {
    for (int i = 0; i < 16; ++i) bytes[0x16590 + i] = 0xA0;
    std::memcpy(&bytes[0x16590], "TEST DISK", 9);
    // Track 0 in a link means there is no next block, so a new image has one empty directory
    // block, 18/1.
    Link(1, 0, 0xFF);
  }
  // Entry `slot` (0-7) of directory sector `sector` of track 18.
  void File(int sector, int slot, uint8_t type, const std::string& name, uint16_t blocks) {
    // Fields count from the start of the 32-byte slot. Bytes 0 and 1 are left alone, because in
    // slot 0 they hold the block's link, so File and Link can be called in either order.
    uint8_t* entry = &bytes[0x16500 + 256 * sector + 32 * slot];
    entry[2] = type;
    for (int i = 0; i < 16; ++i) entry[5 + i] = i < static_cast<int>(name.size()) ? name[i] : 0xA0;
    // The block count is stored low byte first: 300 is 0x012C, written as 0x2C and then 0x01.
    entry[30] = static_cast<uint8_t>(blocks);
    entry[31] = static_cast<uint8_t>(blocks >> 8);
  }
  // The link of directory block 18/`sector`.
  void Link(int sector, uint8_t track, uint8_t next) {
    bytes[0x16500 + 256 * sector] = track;
    bytes[0x16500 + 256 * sector + 1] = next;
  }
  // Directory blocks 18/1 and then `sectors`, each linking to the next.
  void Chain(const std::vector<int>& sectors) {
    // Chain({4, 16}) writes 1 to 4, 4 to 16, and then the end mark in 16. A test that wants a bad
    // link must call Link afterwards, since the last block is closed here.
    int previous = 1;
    for (int sector : sectors) {
      Link(previous, 18, static_cast<uint8_t>(sector));
      previous = sector;
    }
    Link(previous, 0, 0xFF);
  }
  void Write(const std::string& path) const {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  std::vector<uint8_t> bytes;
};

std::string NameOf(const DiskFileEntry& file) {
  // The length is bounded by the array, because a name that fills it has no zero byte to stop at.
  return std::string(reinterpret_cast<const char*>(file.name.data()),
                     strnlen(reinterpret_cast<const char*>(file.name.data()), file.name.size()));
}

TEST(DiskDirectoryTest, ReadsTheDirectoryBlocksInOrderWithoutTheDeletedSlots) {
  TemporaryFolder folder;
  D64Builder disk;
  disk.Chain({4, 16});
  disk.File(1, 0, 0x81, "README", 1);
  disk.File(1, 1, 0x00, "GONE", 7);  // type 0: not listed
  disk.File(1, 2, 0x82, "GAME", 300);
  // The last slot of the last block in the chain, so the reader must go through all eight slots
  // and follow both links to find it.
  disk.File(16, 7, 0x83, "LAST", 2);
  disk.File(4, 0, 0xC2, "LOCKED", 1);
  const std::string path = folder.path + "/disk.d64";
  disk.Write(path);

  DiskDirectory directory;
  ASSERT_TRUE(ReadDiskDirectory(path, directory));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(directory.diskName.data()), 9), "TEST DISK");
  EXPECT_EQ(directory.diskName[9], 0) << "$A0 padding ends the disk name";
  ASSERT_EQ(directory.count, 4);
  EXPECT_EQ(NameOf(directory.files[0]), "README");
  EXPECT_EQ(NameOf(directory.files[1]), "GAME");
  EXPECT_EQ(directory.files[1].blocks, 300);
  EXPECT_EQ(NameOf(directory.files[2]), "LOCKED");
  EXPECT_EQ(NameOf(directory.files[3]), "LAST");
  // Row 0 is a SEQ file, so the first program is GAME in row 1. Rows count the listed files, and
  // the deleted slot between others takes none.
  EXPECT_EQ(FirstProgramRow(directory), 1);
  EXPECT_STREQ(FileTypeName(directory.files[0].type), "SEQ");
  // The low bits of the type byte give the kind: 0xC2 is 0x82 with the lock bit 0x40 added, and
  // still a PRG.
  EXPECT_STREQ(FileTypeName(directory.files[2].type), "PRG");
  EXPECT_STREQ(FileTypeName(directory.files[3].type), "USR");
}

// The picker lists what LOAD"$" lists: the blocks in the order of their
// links, wherever they lie, and no further than a bad link or a loop.
TEST(DiskDirectoryTest, FollowsTheDirectoryLinksAndStopsWhereTheyGoWrong) {
  struct Case {
    const char* what;
    std::function<void(D64Builder&)> links;
    std::vector<std::string> names;
  } cases[] = {
      {"a block outside the usual six", [](D64Builder& d) { d.Chain({2, 4}); }, {"ONE", "TWO", "FOUR"}},
      {"the blocks in link order", [](D64Builder& d) { d.Chain({4, 2}); }, {"ONE", "FOUR", "TWO"}},
      {"a loop back to the first block", [](D64Builder& d) { d.Chain({2}), d.Link(2, 18, 1); }, {"ONE", "TWO"}},
      {"a block linking to itself", [](D64Builder& d) { d.Link(1, 18, 1); }, {"ONE"}},
      {"a link off the disk", [](D64Builder& d) { d.Link(1, 99, 0); }, {"ONE"}},
      {"a link past the last sector", [](D64Builder& d) { d.Chain({2}), d.Link(2, 18, 19); }, {"ONE", "TWO"}},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    D64Builder disk;
    // Blocks 1, 2 and 4 hold one file each whether linked or not, so the names listed tell which
    // blocks were visited and in what order.
    disk.File(1, 0, 0x82, "ONE", 1);
    disk.File(2, 0, 0x82, "TWO", 1);
    disk.File(4, 0, 0x82, "FOUR", 1);
    c.links(disk);
    const std::string path = folder.path + "/disk.d64";
    disk.Write(path);
    DiskDirectory directory;
    // A bad link is no failure: the files found before it are still listed. Track 18 has sectors 0
    // to 18, which puts 19 just past the end.
    ASSERT_TRUE(ReadDiskDirectory(path, directory)) << c.what;
    std::vector<std::string> names;
    for (int row = 0; row < directory.count; ++row) names.push_back(NameOf(directory.files[row]));
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(DiskDirectoryTest, NoFilesAShortFileOrNoFileListsNothing) {
  TemporaryFolder folder;
  D64Builder().Write(folder.path + "/empty.d64");
  Touch(folder.path + "/short.d64", std::string(0x16600, '\x82'));  // ends inside the first directory sector
  DiskDirectory directory;
  // An image that reads well but holds no files gives false too, so a caller can't tell it from an
  // unreadable one by the result.
  EXPECT_FALSE(ReadDiskDirectory(folder.path + "/empty.d64", directory));
  EXPECT_FALSE(ReadDiskDirectory(folder.path + "/short.d64", directory));
  EXPECT_EQ(directory.count, 0);
  EXPECT_FALSE(ReadDiskDirectory(folder.path + "/missing.d64", directory));
}

TEST(DiskDirectoryTest, TheLoadCommandCannotBeWidenedByTheName) {
  struct Case {
    std::string name;
    std::string command;
  };
  // A name with a quote or RETURN is cut before it and gets a '*', so the drive still matches the
  // file by what is left. With nothing left, "*" alone remains.
  const Case cases[] = {
      {"GAME", "LOAD\"GAME\",8\rRUN\r"},
      {"A\"\rNEW", "LOAD\"A*\",8\rRUN\r"},  // a quote would end the name and RETURN run what follows
      {"X\rY", "LOAD\"X*\",8\rRUN\r"},
      {"\"", "LOAD\"*\",8\rRUN\r"},
      {"", "LOAD\"*\",8\rRUN\r"},
  };
  for (const Case& c : cases) {
    DiskFileEntry file;
    std::copy(c.name.begin(), c.name.end(), file.name.begin());
    EXPECT_EQ(LoadCommandFor(file), c.command) << ::testing::PrintToString(c.name);
  }
}

TEST(StartKinds, ByTheEndingInAnyCase) {
  EXPECT_EQ(StartKindForName("/x/Game.D64"), EntryKind::DiskImage);
  EXPECT_EQ(StartKindForName("game.x64"), EntryKind::DiskImage);
  EXPECT_EQ(StartKindForName("a.T64"), EntryKind::TapeArchive);
  EXPECT_EQ(StartKindForName("a.p00"), EntryKind::TapeArchive);
  EXPECT_EQ(StartKindForName("a.PRG"), EntryKind::Program);
  EXPECT_EQ(StartKindForName("a.fss"), EntryKind::Snapshot);
  EXPECT_EQ(StartKindForName("a.txt"), EntryKind::None);
  // Without a dot the whole text is a name, not an ending.
  EXPECT_EQ(StartKindForName("prg"), EntryKind::None);
}

}  // namespace
}  // namespace kolvo
