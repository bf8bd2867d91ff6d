/*
 * Drives a disk image through the emulated serial bus and compares the results on both sides: the
 * replies and data seen by the computer, and the image file seen by the host. A test usually
 * builds an image with D64Builder, mounts it, sends file traffic or commands, then checks
 * listings, the image bytes or the drive's own state. The drive keeps a copy of the block map in
 * memory with a dirty flag, so several tests check when that copy reaches the file. Errors stay
 * pending and block file traffic until Status() reads them, which makes the order of calls matter.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "drive_test_support.h"

namespace kolvo::test {
namespace {

// The i >> 8 term makes neighbouring 256-byte pages differ by one, so swapped or repeated blocks
// are noticed.
Bytes Pattern(size_t size, int seed = 1) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 31 + seed * 17 + (i >> 8)) & 0xFF);
  return data;
}

// Reads the file from the host side, so it shows only what the drive has already written out, not
// what it still holds in memory.
Bytes ReadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The "BLOCKS FREE." count of a listing.
int BlocksFree(const Bytes& listing) {
  // The count is the line number of the last 32-byte line, low byte first: 664 is stored as 0x98,
  // 0x02. An empty or failed load gives -1.
  if (listing.size() < 32) return -1;
  const size_t footer = listing.size() - 32;
  return listing[footer + 2] | (listing[footer + 3] << 8);
}

// The names of the files a listing shows.
std::vector<std::string> ListedNames(const Bytes& listing) {
  std::vector<std::string> names;
  // Starts behind the header line and stops while a further line remains, which leaves out the
  // footer. The loops below look for quotes without a bound, so every file line must contain two.
  for (size_t line = 32; line + 64 <= listing.size(); line += 32) {
    size_t i = line + 4;
    while (listing[i] != '"') ++i;
    std::string name;
    for (++i; listing[i] != '"'; ++i) name += static_cast<char>(listing[i]);
    names.push_back(name);
  }
  return names;
}

class DiskImageDriveTest : public DriveBusTest {
 protected:
  // Returns the host path, so that a test can read the image back or mount it again.
  std::string MountBlank(int tracks = 35, bool errorBytes = false) {
    D64Builder builder(tracks, errorBytes);
    builder.Format("BLANK", "01");
    return MountImage(builder);
  }
  Bytes Listing(const std::string& pattern = "$") { return Load(pattern); }
};

TEST_F(DiskImageDriveTest, SaveAndLoadThroughTheKernalCallsRoundTrip) {
  const std::string path = MountBlank();
  // The sizes lie around the 254 data bytes of a block: 254 still fits one block and 255 needs
  // two. Sizes 1 and 2 check files with no data behind a load address.
  for (size_t size : {1u, 2u, 253u, 254u, 255u, 508u, 5000u}) {
    const std::string name = "FILE" + std::to_string(size);
    const Bytes data = Pattern(size, static_cast<int>(size));
    EXPECT_EQ(Save(name, data), "00, OK,00,00\r") << size;
    uint8_t status = 0;
    EXPECT_EQ(Load(name, &status), data) << size;
    EXPECT_EQ(status, StatusEndOfFile);
  }
  const Bytes listing = Listing();
  EXPECT_EQ(ListedNames(listing).size(), 7u);
  // 1+1+1+1+2+2+20 blocks.
  EXPECT_EQ(BlocksFree(listing), 664 - 28);
  // The map is written back when the drive lets go of the image, and a
  // fresh drive agrees with it.
  bus.reset();
  Mount(path);
  // The count now comes from the file, since the first drive and its copy of the map are gone.
  EXPECT_EQ(BlocksFree(Listing()), 664 - 28);
  EXPECT_EQ(ReadImage(path).size(), 174848u);
}

TEST_F(DiskImageDriveTest, SavingOverAnExistingNameNeedsTheAtSign) {
  MountBlank();
  Save("GAME", Pattern(3000));
  const int freeAfterFirst = BlocksFree(Listing());
  // Bytes 3 and 4 of a directory entry are the track and sector of the file's first block. They
  // are kept to see later whether the old chain was released.
  const int firstTrack = Drive().fileSystem.dirBuffer[32 * 0 + 3];
  const int firstSector = Drive().fileSystem.dirBuffer[32 * 0 + 4];
  EXPECT_EQ(Save("GAME", Pattern(100)), "63, FILE EXISTS,00,00\r");
  // The refused save must leave the old contents in place.
  EXPECT_EQ(Load("GAME"), Pattern(3000));

  EXPECT_EQ(Save("@0:GAME", Pattern(600, 2)), "00, OK,00,00\r");
  EXPECT_EQ(Load("GAME"), Pattern(600, 2));
  // The 12 old blocks are free again; the new file holds 3.
  EXPECT_EQ(BlocksFree(Listing()), freeAfterFirst + 12 - 3);
  // Since the old first block is free afterwards, the replacement does not occupy it.
  EXPECT_TRUE(Drive().fileSystem.BlockIsFree(firstTrack, firstSector));
  EXPECT_EQ(ListedNames(Listing()), std::vector<std::string>{"GAME"});
}

TEST_F(DiskImageDriveTest, SequentialFilesWriteAppendAndRead) {
  MountBlank();
  EXPECT_EQ(Open(2, "LOG,S,W"), StatusOk);
  EXPECT_EQ(Status(), "00, OK,00,00\r");
  WriteChannel(2, ToBytes("HELLO\r"));
  CloseChannel(2);
  // Appending continues behind the last byte, so the file ends up with 6 + 600 bytes.
  Open(3, "LOG,S,A");
  WriteChannel(3, Pattern(600));
  CloseChannel(3);

  Bytes expected = ToBytes("HELLO\r");
  const Bytes more = Pattern(600);
  expected.insert(expected.end(), more.begin(), more.end());
  Open(2, "LOG,S,R");
  EXPECT_EQ(ReadChannel(2), expected);
  CloseChannel(2);
  // Without a type in the name, a sequential file opens for reading. Only the LOAD channel below
  // insists on a PRG.
  Open(4, "LOG");
  EXPECT_EQ(ReadChannel(4), expected);
  CloseChannel(4);

  // LOAD wants a PRG.
  Open(0, "LOG");
  EXPECT_EQ(Status(), "64, FILE TYPE MISMATCH,00,00\r");
  CloseChannel(0);
  // A name without a mode means reading, so the missing file is not created.
  Open(2, "NEW,S");
  EXPECT_EQ(Status(), "62, FILE NOT FOUND,00,00\r");
  CloseChannel(2);
  Open(2, "NEW,S,W");
  EXPECT_EQ(Status(), "00, OK,00,00\r");
  CloseChannel(2);
  // A file closed without data holds one carriage return.
  Open(2, "NEW,S,R");
  uint8_t status = 0;
  EXPECT_EQ(ReadChannel(2, &status), Bytes{0x0D});
  EXPECT_EQ(status, StatusEndOfFile);
  CloseChannel(2);
  // Wildcards cannot name a file to be written.
  Open(2, "NE*,S,W");
  EXPECT_EQ(Status(), "33, SYNTAX ERROR,00,00\r");
  Open(2, "X,L,\x20");
  EXPECT_EQ(Status(), "03, UNIMPLEMENTED,00,00\r");
}

TEST_F(DiskImageDriveTest, ErrorsBlockFileTrafficUntilTheReplyIsRead) {
  MountBlank();
  Save("DATA", Pattern(10));
  // The second open fails but must not disturb the first: once the error is read, all ten bytes
  // still arrive from the beginning.
  Open(2, "DATA");
  Open(2, "DATA");  // channel in use
  uint8_t status = 0;
  // The channel itself is fine; it delivers nothing because the error of the second open is
  // pending.
  EXPECT_TRUE(ReadChannel(2, &status).empty());
  EXPECT_EQ(status, StatusReadTimeout);
  EXPECT_EQ(Status(), "70, NO CHANNEL,00,00\r");
  EXPECT_EQ(ReadChannel(2), Pattern(10));
  CloseChannel(2);
  // A free channel reads and writes nothing.
  EXPECT_TRUE(ReadChannel(5, &status).empty());
  EXPECT_EQ(status, StatusReadTimeout);
  EXPECT_EQ(Status(), "61, FILE NOT OPEN,00,00\r");
  EXPECT_EQ(WriteChannel(5, {1}), StatusTimeout);
  // The listing cannot be written to.
  Open(0, "$");
  EXPECT_EQ(WriteChannel(0, {1}), StatusTimeout);
  EXPECT_EQ(Status(), "60, WRITE FILE OPEN,00,00\r");
  CloseChannel(0);
}

TEST_F(DiskImageDriveTest, NamesAreStoredAndMatchedByTheirFirst16Bytes) {
  MountBlank();
  Save("ABCDEFGHIJKLMNOPQRST", Pattern(5));
  // The two names differ from the 17th character on, which is neither stored nor compared.
  EXPECT_EQ(Load("ABCDEFGHIJKLMNOPXYZ"), Pattern(5));
  EXPECT_EQ(ListedNames(Listing()), std::vector<std::string>{"ABCDEFGHIJKLMNOP"});
  EXPECT_EQ(Load("ABC*"), Pattern(5));
  // 64 bytes are header and footer alone; one matching file makes 96.
  EXPECT_EQ(Listing("$0:X*").size(), 64u);
  EXPECT_EQ(Listing("$0:ABC*").size(), 96u);
}

TEST_F(DiskImageDriveTest, DirectoryOnAnotherChannelIsTheRawBlocks) {
  D64Builder builder;
  builder.Format("RAW", "ID");
  builder.AddFile("ONE", D64Builder::kPrg, Pattern(10));
  MountImage(builder);
  Open(2, "$");
  // Each block is delivered without its two link bytes, 254 bytes apiece: first the map block
  // 18/0, then the directory block 18/1.
  const Bytes raw = ReadChannel(2);
  CloseChannel(2);
  ASSERT_EQ(raw.size(), 254u + 254u);  // the directory block's last byte is at $FF
  EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 254, builder.Block(18, 0) + 2));
  EXPECT_TRUE(std::equal(raw.begin() + 254, raw.end(), builder.Block(18, 1) + 2));
}

TEST_F(DiskImageDriveTest, BufferChannelsAndBlockCommands) {
  D64Builder builder;
  builder.Format("BLOCKS", "ID");
  // Byte 0 is what B-R takes as the number of bytes to deliver, so a 0 there hides a block full of
  // 0x33, and the 3 in block 5/4 yields three bytes.
  std::fill(builder.Block(5, 3), builder.Block(5, 3) + 256, 0x33);
  builder.Block(5, 3)[0] = 0;  // B-R sees an empty block
  builder.Block(5, 4)[0] = 3;
  const std::string path = MountImage(builder);

  Open(2, "#1");
  uint8_t status = 0;
  EXPECT_EQ(ReadChannel(2, &status), ToBytes("1"));
  EXPECT_EQ(status, StatusEndOfFile);

  EXPECT_EQ(Command("B-R 2 0 5 3"), "00, OK,00,00\r");
  EXPECT_TRUE(ReadChannel(2, &status).empty());
  EXPECT_EQ(status, StatusReadTimeout);
  // U1 ignores the count byte and delivers all 256 bytes of the same block.
  EXPECT_EQ(Command("U1 2 0 5 3"), "00, OK,00,00\r");
  Bytes block = ReadChannel(2);
  ASSERT_EQ(block.size(), 256u);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), builder.Block(5, 3)));
  EXPECT_EQ(Command("B-R:2,0,5,4"), "00, OK,00,00\r");
  EXPECT_EQ(ReadChannel(2), (Bytes{0x00, 0x00, 0x00}));

  // B-W stores the count less one in byte 0; U2 writes the buffer as it is.
  CloseChannel(2);
  Open(2, "#1");
  EXPECT_EQ(WriteChannel(2, ToBytes("ABC")), StatusOk);
  EXPECT_EQ(Command("B-W 2 0 7 1"), "00, OK,00,00\r");
  // The file is read while the image is still mounted, so the block write must have reached it
  // already.
  Bytes image = ReadImage(path);
  const long at = D64Builder::Offset(7, 1);
  // Three characters were sent, so the pointer stood at 4 and the stored count is 3. The text
  // follows from byte 1.
  EXPECT_EQ(image[at], 3);
  EXPECT_EQ(Hex(Bytes(image.begin() + at + 1, image.begin() + at + 4)), Hex(ToBytes("ABC")));
  Command("B-R 2 0 7 1");
  EXPECT_EQ(ReadChannel(2), ToBytes("ABC"));
  // Block 5/3 begins with 0. If U2 stored a count as B-W does, the comparison below would fail in
  // that first byte.
  Command("U1 2 0 5 3");
  EXPECT_EQ(Command("U2 2 0 7 2"), "00, OK,00,00\r");
  image = ReadImage(path);
  EXPECT_TRUE(std::equal(builder.Block(5, 3), builder.Block(5, 3) + 256, image.begin() + D64Builder::Offset(7, 2)));

  // A pointer past 255 wraps into the buffer, and writes stop at its end.
  Command("B-P 2 300");
  // 300 - 256 = 44.
  EXPECT_EQ(Drive().channels[2].position, 44);
  Command("B-P 2 250");
  // Buffers lie one after another from $0300, so buffer 2 begins right behind buffer 1. From
  // pointer 250 only six of the 20 bytes fit, and the seventh would land here.
  const uint8_t nextBuffer = Drive().ram[0x300 + 256 * 2];
  EXPECT_EQ(WriteChannel(2, Bytes(20, 0x77)), StatusTimeout);
  EXPECT_EQ(Drive().ram[0x300 + 256 * 1 + 255], 0x77);
  EXPECT_EQ(Drive().ram[0x300 + 256 * 2], nextBuffer);

  // Wrong channels and blocks.
  EXPECT_EQ(Command("B-R 3 0 5 3"), "70, NO CHANNEL,00,00\r");
  EXPECT_EQ(Command("B-P 9 0"), "70, NO CHANNEL,00,00\r");
  EXPECT_EQ(Command("U1 2 0 36 0"), "66, ILLEGAL TRACK OR SECTOR,36,00\r");
  // Track 1 has sectors 0 to 20, so 21 is the first illegal one.
  EXPECT_EQ(Command("U1 2 0 1 21"), "66, ILLEGAL TRACK OR SECTOR,01,21\r");
  CloseChannel(2);
  EXPECT_EQ(Command("U1 2 0 5 3"), "70, NO CHANNEL,00,00\r");

  // The four buffers run out.
  for (int channel = 2; channel < 6; ++channel) Open(channel, "#");
  EXPECT_EQ(Status(), "00, OK,00,00\r");
  Open(6, "#");
  EXPECT_EQ(Status(), "70, NO CHANNEL,00,00\r");
  Open(6, "#9");
  EXPECT_EQ(Status(), "70, NO CHANNEL,00,00\r");
  // The listing has its own buffer.
  EXPECT_GT(Listing().size(), 32u);
}

TEST_F(DiskImageDriveTest, BlockAllocateAndFree) {
  MountBlank(40);
  // The reply names the next free block: 18/0 and 18/1 hold the map and the directory, hence
  // 18,02.
  EXPECT_EQ(Command("B-A 0 18 0"), "65, NO BLOCK,18,02\r");
  EXPECT_EQ(Command("B-A 0 1 0"), "00, OK,00,00\r");
  EXPECT_FALSE(Drive().fileSystem.BlockIsFree(1, 0));
  EXPECT_EQ(Command("B-A 0 1 0"), "65, NO BLOCK,01,01\r");
  // The image has 40 tracks, but the map covers 35, so track 36 cannot be allocated even though it
  // exists.
  EXPECT_EQ(Command("B-A 0 36 0"), "66, ILLEGAL TRACK OR SECTOR,36,00\r");
  EXPECT_EQ(Command("B-F 0 1 0"), "00, OK,00,00\r");
  EXPECT_TRUE(Drive().fileSystem.BlockIsFree(1, 0));
  // Freeing a block that is already free is not an error.
  EXPECT_EQ(Command("B-F 0 1 0"), "00, OK,00,00\r");
  EXPECT_EQ(Command("B-F 0 0 0"), "66, ILLEGAL TRACK OR SECTOR,00,00\r");
  // The last block in use has no free block after it.
  for (int s = 0; s < 17; ++s) Command("B-A 0 35 " + std::to_string(s));
  // Track 35 has 17 sectors, all taken by the loop, and no track after it is searched. The reply
  // then carries 00,00 instead of a free block.
  EXPECT_EQ(Command("B-A 0 35 16"), "65, NO BLOCK,00,00\r");
}

TEST_F(DiskImageDriveTest, ScratchSkipsLockedFilesAndFreesBlocks) {
  D64Builder builder;
  builder.Format("SCRATCH", "ID");
  builder.AddFile("ONE", D64Builder::kPrg, Pattern(600));
  builder.AddFile("TWO", D64Builder::kSeq, Pattern(300));
  builder.AddFile("KEEP", 0xC2, Pattern(300));  // locked
  // With the last argument 0, this file is not scratched even by "*", as the final command shows.
  builder.AddFile("EMPTY", D64Builder::kPrg, Pattern(300), 0);
  builder.AddFile("OTHER", D64Builder::kPrg, Pattern(10));
  MountImage(builder);
  const int freeBefore = BlocksFree(Listing());
  // ONE, OTHER and TWO are removed, with 3, 1 and 2 blocks. Each pattern between the commas is
  // applied in turn.
  EXPECT_EQ(Command("S0:O*,TWO"), "01, FILES SCRATCHED,03,00\r");
  EXPECT_EQ(BlocksFree(Listing()), freeBefore + 3 + 2 + 1);
  EXPECT_EQ(ListedNames(Listing()), (std::vector<std::string>{"KEEP", "EMPTY"}));
  EXPECT_EQ(Command("S:*"), "01, FILES SCRATCHED,00,00\r");
}

TEST_F(DiskImageDriveTest, FormattingQuickAndFull) {
  const std::string path = MountBlank();
  Save("GAME", Pattern(3000));
  // The drive puts the first file it saves at 17/0. Its data begins two bytes in, behind the link
  // to the next block.
  const long firstData = D64Builder::Offset(17, 0);
  EXPECT_EQ(Command("N:QUICK"), "00, OK,00,00\r");
  Bytes listing = Listing();
  EXPECT_EQ(ListedNames(listing).size(), 0u);
  EXPECT_EQ(BlocksFree(listing), 664);
  // These 23 bytes are the 16-character name, the closing quote and " 01 2A". Without an ID in the
  // command the old one is kept.
  EXPECT_EQ(Hex(Bytes(listing.begin() + 8, listing.begin() + 31)),
            Hex(ToBytes("QUICK           \" 01 2A")));
  Bytes image = ReadImage(path);
  EXPECT_EQ(image[firstData + 2], Pattern(3000)[0]);  // the file's blocks stay

  EXPECT_EQ(Command("N:FULL,XY"), "00, OK,00,00\r");
  listing = Listing();
  EXPECT_EQ(Hex(Bytes(listing.begin() + 8, listing.begin() + 31)), Hex(ToBytes("FULL            \" XY 2A")));
  image = ReadImage(path);
  EXPECT_EQ(image.size(), 174848u);
  EXPECT_EQ(image[firstData], 0x4B);
  EXPECT_EQ(image[firstData + 2], 0x01);
  // A block on a track the file never used shows that the full format fills the whole disk.
  EXPECT_EQ(image[D64Builder::Offset(1, 5)], 0x01);

  // An ID cut short gives spaces, never bytes after the command.
  Command("N:SHORT,Z");
  listing = Listing();
  // The ID stands at bytes 26 and 27 of the listing: name from 8, quote at 24, space at 25.
  EXPECT_EQ(listing[26], 'Z');
  EXPECT_EQ(listing[27], ' ');
  Command("N:NOID,");
  listing = Listing();
  EXPECT_EQ(listing[26], ' ');
  EXPECT_EQ(listing[27], ' ');
}

TEST_F(DiskImageDriveTest, ValidateRebuildsTheMapAndDropsUnclosedFiles) {
  D64Builder builder;
  builder.Format("VALIDATE", "ID");
  builder.AddFile("GOOD", D64Builder::kPrg, Pattern(1000));
  builder.AddFile("OPEN", 0x02, Pattern(300));  // never closed
  // Dropping the unclosed file returns its two blocks. The count has to be taken before the loop
  // below spoils the map.
  const int expectedFree = builder.BlocksFree() + 2;
  // A map that marks everything as used.
  for (int t = 1; t <= 35; ++t) {
    // A track's map entry is four bytes: the number of free blocks, then one bit per sector.
    builder.Bam()[4 * t] = 0;
    std::fill(builder.Bam() + 4 * t + 1, builder.Bam() + 4 * t + 4, 0);
  }
  MountImage(builder);
  EXPECT_EQ(Listing()[64 + 25], '*');  // the second file is not closed
  Open(2, "OPEN");
  EXPECT_EQ(Status(), "60, WRITE FILE OPEN,00,00\r");
  CloseChannel(2);
  EXPECT_EQ(Command("V"), "00, OK,00,00\r");
  const Bytes listing = Listing();
  EXPECT_EQ(BlocksFree(listing), expectedFree);
  EXPECT_EQ(ListedNames(listing), std::vector<std::string>{"GOOD"});
  EXPECT_EQ(Load("GOOD"), Pattern(1000));
}

TEST_F(DiskImageDriveTest, InitializeRereadsTheMap) {
  const std::string path = MountBlank();
  Save("GAME", Pattern(1000));
  // A change made to the copy in drive memory only is gone after I.
  Command(std::string("M-W\x44\x07\x01\x00", 7));
  // $0744 is $0700 + 4 * 17, the free count of track 17 in the drive's copy of the map.
  EXPECT_EQ(Drive().ram[0x744], 0);
  EXPECT_EQ(Command("I"), "00, OK,00,00\r");
  EXPECT_FALSE(Drive().fileSystem.bamDirty);
  // Track 17 has 21 sectors, and the 1000 bytes of GAME take four of them.
  EXPECT_EQ(Drive().ram[0x744], 21 - 4);
  const Bytes image = ReadImage(path);
  EXPECT_EQ(image[D64Builder::Offset(18, 0) + 4 * 17], 21 - 4);
}

// A 1541 writes the map when a file is closed and when a command has changed
// the disk: whenever the image is taken away after that (the run killed),
// its map holds every block of its files.
TEST_F(DiskImageDriveTest, TheMapReachesTheImageWhenAFileClosesAndAfterEachCommand) {
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"SAVE", [&] { Save("NEW", Pattern(600)); }},
      {"SAVE replacing a file", [&] { Save("@0:GAME", Pattern(100)); }},
      {"sequential file", [&] { Open(2, "LOG,S,W"), WriteChannel(2, Pattern(700)), CloseChannel(2); }},
      {"append", [&] { Open(3, "GAME,P,A"), WriteChannel(3, Pattern(700)), CloseChannel(3); }},
      {"scratch", [&] { Command("S:GAME"); }},
      {"copy", [&] { Command("C:COPY=GAME"); }},
      {"validate", [&] { Command("V"); }},
      {"block allocate", [&] { Command("B-A 0 5 5"); }},
      {"block free", [&] { Command("B-F 0 1 0"); }},
      {"files closed with the command channel", [&] { Open(2, "LOG,S,W"), WriteChannel(2, Pattern(300)), CloseChannel(15); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    D64Builder builder;
    builder.Format("MAP", "ID");
    // The builder starts its first file at 1/0, so the "block free" case releases a block that is
    // really in use and the map changes.
    builder.AddFile("GAME", D64Builder::kPrg, Pattern(3000));
    builder.MarkUsed(9, 9);  // a block no file holds: validate frees it
    const std::string path = MountImage(builder);
    const Bytes before = ReadImage(path);
    c.change();
    // The drive still holds the image, so the map must have been written by the change itself and
    // not by letting go of the disk.
    const Bytes image = ReadImage(path);
    const long map = D64Builder::Offset(18, 0);
    // Guards against a case that alters nothing, which would pass the two checks below without any
    // write.
    EXPECT_FALSE(std::equal(before.begin() + map, before.begin() + map + 256, image.begin() + map));
    EXPECT_TRUE(std::equal(Drive().fileSystem.bam, Drive().fileSystem.bam + 256, image.begin() + map));
    EXPECT_FALSE(Drive().fileSystem.bamDirty);
  }
}

TEST_F(DiskImageDriveTest, AFullDirectoryGrowsUntilTrack18IsFull) {
  MountBlank();
  // Track 18 has 19 sectors. One holds the map, and the other 18 hold eight entries each, which
  // makes 144 files.
  for (int i = 0; i < 144; ++i) {
    ASSERT_EQ(Save("F" + std::to_string(i), {static_cast<uint8_t>(i)}), "00, OK,00,00\r") << i;
  }
  // The directory is what is full here: 664 - 144 = 520 data blocks are still free.
  EXPECT_EQ(Save("ONE MORE", {1}), "72, DISK FULL,00,00\r");
  const Bytes listing = Listing();
  EXPECT_EQ(ListedNames(listing).size(), 144u);
  EXPECT_EQ(BlocksFree(listing), 664 - 144);
  EXPECT_EQ(Load("F143"), Bytes{143});
  EXPECT_EQ(Load("F0"), Bytes{0});
}

TEST_F(DiskImageDriveTest, ADataDiskFillsUpWithoutTouchingTracks36To40) {
  const std::string path = MountBlank(40);
  EXPECT_EQ(BlocksFree(Listing()), 664);
  Open(1, "BIG");
  // Ten bytes more than the 664 free blocks can hold, so the failure comes at the very end of the
  // transfer.
  const uint8_t status = WriteChannel(1, Pattern(664 * 254 + 10));
  EXPECT_EQ(status, StatusTimeout);
  EXPECT_EQ(Status(), "72, DISK FULL,00,00\r");
  CloseChannel(1);
  EXPECT_EQ(BlocksFree(Listing()), 0);
  const Bytes image = ReadImage(path);
  // 40 tracks are 683 + 85 = 768 blocks of 256 bytes.
  ASSERT_EQ(image.size(), 196608u);
  for (long i = D64Builder::Offset(36, 0); i < 196608; ++i) ASSERT_EQ(image[i], 0) << i;
  // Blocks on tracks 36-40 are there for block commands.
  Open(2, "#");
  // Track 40 has 17 sectors, so 16 is its last one.
  EXPECT_EQ(Command("U1 2 0 40 16"), "00, OK,00,00\r");
  EXPECT_EQ(Command("U1 2 0 41 0"), "66, ILLEGAL TRACK OR SECTOR,41,00\r");
}

TEST_F(DiskImageDriveTest, ErrorBytesMakeBlocksUnreadableUntilAFullFormat) {
  D64Builder builder(35, true);
  builder.Format("ERRORS", "ID");
  // AddFile returns the track and sector of the first block. Marking that block makes the load
  // fail before any data arrives.
  const auto first = builder.AddFile("BAD", D64Builder::kPrg, Pattern(100));
  builder.ErrorByte(first.first, first.second) = 5;
  builder.ErrorByte(3, 3) = 0x0F;
  const std::string path = MountImage(builder);
  EXPECT_EQ(Load("BAD"), Bytes());
  EXPECT_EQ(Status(), "23, READ ERROR,01,00\r");
  Open(2, "#");
  EXPECT_EQ(Command("U1 2 0 3 3"), "74, DRIVE NOT READY,03,03\r");
  // An unmarked neighbour on the same track stays readable, so the error belongs to the one block.
  EXPECT_EQ(Command("U1 2 0 3 4"), "00, OK,00,00\r");
  CloseChannel(2);

  Command("N:CLEAN,ID");
  const Bytes image = ReadImage(path);
  // 175531 is 174848 bytes of blocks plus one error byte for each of the 683 blocks. The format
  // has to set all of these to 1, the value for no error.
  ASSERT_EQ(image.size(), 175531u);
  for (long i = 174848; i < 175531; ++i) ASSERT_EQ(image[i], 1) << i;
  Open(2, "#");
  EXPECT_EQ(Command("U1 2 0 1 0"), "00, OK,00,00\r");
}

TEST_F(DiskImageDriveTest, X64ImagesAreReadBehindTheirHeader) {
  D64Builder builder;
  builder.Format("X64", "ID");
  builder.AddFile("INSIDE", D64Builder::kPrg, Pattern(700));
  Bytes file = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 35};
  file.resize(64, 0);
  // The disk follows a 64-byte header, so block offsets shift by 64. Reading or writing at plain
  // D64 offsets would hit the wrong data.
  file.insert(file.end(), builder.image.begin(), builder.image.end());
  const std::string path = dir->Path("disk.x64");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  Mount(path);
  ASSERT_TRUE(Drive().ready);
  EXPECT_EQ(Load("INSIDE"), Pattern(700));
  EXPECT_EQ(Save("NEW", Pattern(50)), "00, OK,00,00\r");
  EXPECT_EQ(Load("NEW"), Pattern(50));
  bus.reset();
  // The saved file went into existing blocks, so the image has not grown.
  EXPECT_EQ(ReadImage(path).size(), file.size());
}

// Running as root, a file's permission bits do not stop writing; the child
// drops to an unprivileged user so that only a read-only open succeeds.
TEST_F(DiskImageDriveTest, ReadOnlyImagesAnswerWriteProtectOn) {
  D64Builder builder;
  builder.Format("LOCKED", "ID");
  builder.AddFile("GAME", D64Builder::kPrg, Pattern(500));
  const std::string path = dir->Path("ro.d64");
  builder.Save(path);
  // The directory must be open to others, or the unprivileged child could not reach the image at
  // all.
  chmod(dir->path.c_str(), 0755);
  chmod(path.c_str(), 0444);

  // The child process mounts the image itself after giving up its rights. The group is changed
  // before the user, because afterwards the right to do so is gone. Exit code 3 means that
  // dropping the rights failed.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        Mount(path);
        int failures = 0;
        auto expect = [&](bool ok, const char* what) {
          // Failed expectations inside the child do not reach the parent's test result, so they
          // are counted here and turned into the exit code.
          if (!ok) {
            std::fprintf(stderr, "failed: %s\n", what);
            ++failures;
          }
        };
        expect(Drive().WriteProtected(), "write protected");
        expect(Load("GAME") == Pattern(500), "load");
        expect(Save("NEW", {1}) == "26, WRITE PROTECT ON,00,00\r", "save");
        Open(2, "#");
        expect(Command("B-W 2 0 1 0") == "26, WRITE PROTECT ON,00,00\r", "B-W");
        expect(Command("U2 2 0 1 0") == "26, WRITE PROTECT ON,00,00\r", "U2");
        expect(Command("N:X,YZ") == "26, WRITE PROTECT ON,00,00\r", "N");
        expect(Command("S:GAME") == "26, WRITE PROTECT ON,00,00\r", "S");
        expect(Command("R:NEW=GAME") == "26, WRITE PROTECT ON,00,00\r", "R");
        expect(Command("C:NEW=GAME").rfind("25, WRITE ERROR", 0) == 0, "C");
        expect(Load("GAME") == Pattern(500), "load after");
        std::_Exit(failures == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // The parent compares the whole file, so a write that was reported as refused but still happened
  // is caught.
  EXPECT_EQ(ReadImage(path), builder.image);
}

}  // namespace
}  // namespace kolvo::test
