// Disk images are files from users: whatever they hold, the drive answers
// with a message and never loops, crashes or writes outside its buffers.
#include <fstream>
#include <functional>
#include <set>

#include "drive_test_support.h"

namespace kolvo::test {
namespace {

// Reads the file back from the host's disk, so the checks see what was really stored and not the
// drive's own copy. If the file can't be opened the result is empty, and the size and content
// checks then fail.
Bytes ReadImage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class MalformedImageTest : public DriveBusTest {
 protected:
  // A disk with two files whose blocks the corruptions below refer to.
  D64Builder Sample() {
    D64Builder builder;
    builder.Format("SAMPLE", "ID");
    // A block holds 254 data bytes after its two link bytes, so 600 bytes take 254 + 254 + 92,
    // three blocks, and 300 take 254 + 46, two. The corruptions address these blocks by number: a
    // changed size or file order would aim them at the wrong block.
    builder.AddFile("FIRST", D64Builder::kPrg, Bytes(600, 0x11));   // 1/0, 1/1, 1/2
    builder.AddFile("SECOND", D64Builder::kSeq, Bytes(300, 0x22));  // 1/3, 1/4
    return builder;
  }

  // Everything a program could do to the disk; each step is bounded.
  void Exercise() {
    // The order matters: the reads come first, while the damage is still as mounted, and the steps
    // that rewrite blocks, entries and map follow. Replies are not compared here, since they
    // differ from case to case; coming back from each call is the test.
    Load("$");
    Status();
    Load("FIRST");
    Status();
    Open(2, "SECOND,S,R");
    ReadChannel(2);
    CloseChannel(2);
    Status();
    // Appending has to find the file's last block, so it walks the damaged chain before it writes.
    Open(2, "FIRST,P,A");
    WriteChannel(2, Bytes(300, 0x33));
    CloseChannel(2);
    Status();
    Save("NEW", Bytes(700, 0x44));
    Save("@0:FIRST", Bytes(10, 0x55));
    Load("FIRST");
    Open(3, "$");
    ReadChannel(3);
    CloseChannel(3);
    Status();
    Command("C0:COPY=FIRST,SECOND");
    Command("R0:RENAMED=SECOND");
    // Scratching by wildcard frees blocks along the chains the entries still name. It must stay
    // behind the copy and the rename, which need the files.
    Command("S0:*");
    Command("V");
    Command("I");
    Command("B-A 0 1 0");
    Load("$");
    Status();
  }
};

TEST_F(MalformedImageTest, CorruptStructuresAreSurvived) {
  struct Case {
    const char* name;
    // Runs on the image in memory before it is mounted, so the drive meets the damage from its
    // first read.
    std::function<void(D64Builder&)> corrupt;
  } cases[] = {
      {"directory loops onto itself", [](D64Builder& b) { b.Block(18, 1)[0] = 18, b.Block(18, 1)[1] = 1; }},
      {"directory links outside the disk", [](D64Builder& b) { b.Block(18, 1)[0] = 50, b.Block(18, 1)[1] = 3; }},
      {"directory links to a sector past the track", [](D64Builder& b) { b.Block(18, 1)[0] = 18, b.Block(18, 1)[1] = 40; }},
      {"directory starts at the map", [](D64Builder& b) { b.Block(18, 0)[0] = 18, b.Block(18, 0)[1] = 0; }},
      {"file chain loops", [](D64Builder& b) { b.Block(1, 2)[0] = 1, b.Block(1, 2)[1] = 0; }},
      {"file chain loops on one block", [](D64Builder& b) { b.Block(1, 0)[0] = 1, b.Block(1, 0)[1] = 0; }},
      {"file links outside the disk", [](D64Builder& b) { b.Block(1, 1)[0] = 99, b.Block(1, 1)[1] = 99; }},
      {"file starts outside the disk", [](D64Builder& b) { b.Entry(0)[3] = 0, b.Entry(0)[4] = 200; }},
      {"file starts on track 40 of a 35-track disk", [](D64Builder& b) { b.Entry(0)[3] = 40, b.Entry(0)[4] = 0; }},
      {"last block claims no data", [](D64Builder& b) { b.Block(1, 2)[1] = 0; }},
      {"last block claims one byte less than none", [](D64Builder& b) { b.Block(1, 4)[1] = 1; }},
      {"side sectors point into the file", [](D64Builder& b) { b.Entry(0)[21] = 1, b.Entry(0)[22] = 1; }},
      {"huge block counts", [](D64Builder& b) { b.Entry(0)[30] = 0xFF, b.Entry(0)[31] = 0xFF; }},
      {"map counts free blocks but marks none",
       [](D64Builder& b) {
         // A track's map entry is four bytes at 4 * t: the count of free blocks, then three bytes
         // with one bit per sector, set when free. Only the bits are cleared here, so the counts
         // still promise blocks.
         for (int t = 1; t <= 35; ++t) b.Bam()[4 * t + 1] = b.Bam()[4 * t + 2] = b.Bam()[4 * t + 3] = 0;
       }},
      {"map counts are impossible",
       [](D64Builder& b) {
         // 255 free blocks on a track, where the longest track has 21 sectors.
         for (int t = 1; t <= 35; ++t) b.Bam()[4 * t] = 0xFF;
       }},
      {"map marks impossible sectors free",
       [](D64Builder& b) {
         // The third bitmap byte stands for sectors 16 to 23. No track has a sector 21, and tracks
         // 31 to 35 end at sector 16, so an allocator that believed these bits would pick sectors
         // that don't exist.
         for (int t = 1; t <= 35; ++t) b.Bam()[4 * t + 3] = 0xFF;
       }},
      {"map is all ones", [](D64Builder& b) { std::fill(b.Bam() + 4, b.Bam() + 144, 0xFF); }},
      {"every directory entry in use and looping",
       [](D64Builder& b) {
         // The sample's two files plus these six fill the eight entries of 18/1. With the link
         // turned back on itself, a search for a free entry meets the same full block again and
         // again.
         for (int e = 2; e < 8; ++e) b.AddFile("X" + std::to_string(e), D64Builder::kPrg, {1});
         b.Block(18, 1)[0] = 18, b.Block(18, 1)[1] = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D64Builder builder = Sample();
    c.corrupt(builder);
    const std::string path = MountImage(builder);
    ASSERT_TRUE(Drive().ready);
    Exercise();
    // The bus and its drives are destroyed before the file is measured, so a write made during
    // teardown would be noticed too.
    bus.reset();
    // 683 blocks of 256 bytes: the drive has neither lengthened nor cut the image.
    EXPECT_EQ(ReadImage(path).size(), 174848u);
  }
}

// The blocks a disk's directory reaches, found without the drive: the map
// block, the directory's chain from 18/1 and the chain of every closed file
// (and its side sectors), each followed to its end, a link off the disk, or
// a block seen before.
std::set<std::pair<int, int>> Reachable(D64Builder& disk) {
  std::set<std::pair<int, int>> reached{{18, 0}};
  // The track is tested first, so Sectors is asked only about tracks the disk has.
  auto valid = [&](int t, int s) { return t >= 1 && t <= disk.tracks && s >= 0 && s < D64Builder::Sectors(t); };
  auto follow = [&](int t, int s) {
    // The insert fails on a block already in the set, which ends loops. It also ends a chain that
    // joins an earlier one, whose remaining blocks have been followed already.
    while (valid(t, s) && reached.insert({t, s}).second) {
      const uint8_t* block = disk.Block(t, s);
      t = block[0];
      s = block[1];
    }
  };
  // The directory keeps its own set of visited blocks. A file chain may already have put a
  // directory block into reached, and testing that set would end the walk before the block's
  // entries were read.
  std::set<std::pair<int, int>> directory;
  // The walk starts at 18/1 and ignores the link in the map block, so damage to that link doesn't
  // change the expected set.
  for (int t = 18, s = 1; valid(t, s) && directory.insert({t, s}).second;) {
    reached.insert({t, s});
    const uint8_t* block = disk.Block(t, s);
    for (int e = 0; e < 8; ++e) {
      const uint8_t* entry = block + 32 * e;
      // Bit 7 of the type byte marks a closed file. Blocks of an unclosed one are left out, as
      // Validate may free them.
      if ((entry[2] & 0x80) == 0) continue;
      follow(entry[3], entry[4]);
      // Track 0 means the file has no side sectors.
      if (entry[21] != 0) follow(entry[21], entry[22]);
    }
    t = block[0];
    s = block[1];
  }
  return reached;
}

// Validate rebuilds the map from the files. Whatever the damage, it never
// frees a block that the directory or a file still reaches; a chain that
// breaks off ends it with the drive's error and the map left as it was.
TEST_F(MalformedImageTest, ValidateNeverFreesWhatTheDirectoryReaches) {
  struct Case {
    const char* name;
    std::function<void(D64Builder&)> damage;
    // Without the closing carriage return, which the comparison adds.
    const char* reply;
  } cases[] = {
      {"nothing wrong", [](D64Builder&) {}, "00, OK,00,00"},
      {"the map's directory link leads off the disk", [](D64Builder& b) { b.Bam()[0] = 99; }, "00, OK,00,00"},
      {"a file chain leads to track 99", [](D64Builder& b) { b.Block(1, 1)[0] = 99, b.Block(1, 1)[1] = 0; },
       "66, ILLEGAL TRACK OR SECTOR,99,00"},
      {"a file chain leads to sector 250", [](D64Builder& b) { b.Block(1, 1)[1] = 250; },
       "66, ILLEGAL TRACK OR SECTOR,01,250"},
      {"a file starts off the disk", [](D64Builder& b) { b.Entry(1)[3] = 41; }, "66, ILLEGAL TRACK OR SECTOR,41,03"},
      {"the directory links off the disk", [](D64Builder& b) { b.Block(18, 1)[0] = 50; },
       "66, ILLEGAL TRACK OR SECTOR,50,02"},
      {"a file block cannot be read", [](D64Builder& b) { b.ErrorByte(1, 1) = 5; }, "23, READ ERROR,01,01"},
      {"a directory block cannot be read", [](D64Builder& b) { b.ErrorByte(18, 2) = 2; }, "20, READ ERROR,18,02"},
      {"a file chain loops", [](D64Builder& b) { b.Block(1, 2)[0] = 1, b.Block(1, 2)[1] = 0; }, "00, OK,00,00"},
      {"two files share their blocks", [](D64Builder& b) { b.Entry(1)[3] = 1, b.Entry(1)[4] = 1; }, "00, OK,00,00"},
      {"a file chain runs into the directory", [](D64Builder& b) { b.Block(1, 2)[0] = 18, b.Block(1, 2)[1] = 1; },
       "00, OK,00,00"},
      {"a closed file with no block count", [](D64Builder& b) { b.Entry(0)[30] = 0; }, "00, OK,00,00"},
      {"a file with side sectors", [](D64Builder& b) { b.Entry(2)[21] = 20, b.Entry(2)[22] = 7; }, "00, OK,00,00"},
      {"a file left unclosed", [](D64Builder& b) { b.Entry(3)[2] = 0x02; }, "00, OK,00,00"},
      {"a file over track 36", [](D64Builder& b) { b.Block(1, 2)[0] = 36, b.Block(1, 2)[1] = 0, b.Block(36, 0)[0] = 20; },
       "00, OK,00,00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 40 tracks, so that a chain can run past track 35, and error bytes, so that single blocks can
    // be made unreadable.
    D64Builder builder(40, true);
    builder.Format("VALIDATE", "ID");
    builder.AddFile("FIRST", D64Builder::kPrg, Bytes(600, 0x11));  // 1/0, 1/1, 1/2
    builder.AddFile("SECOND", D64Builder::kSeq, Bytes(300, 0x22));  // 1/3, 1/4
    // Seven more files make nine, one more than 18/1 can hold. The ninth needs 18/2, the block
    // that the unreadable directory case damages.
    for (int i = 2; i < 9; ++i) builder.AddFile("F" + std::to_string(i), D64Builder::kPrg, {1});  // 18/2 on
    c.damage(builder);
    // Taken after the damage but before mounting, so it describes the disk just as the drive finds
    // it.
    const std::set<std::pair<int, int>> reached = Reachable(builder);
    const std::string path = MountImage(builder);
    // A failed Validate must also leave the drive's map in memory as it was, so that is copied
    // before the command.
    uint8_t mapBefore[256];
    std::copy(Drive().fileSystem.bam, Drive().fileSystem.bam + 256, mapBefore);

    EXPECT_EQ(Command("V"), std::string(c.reply) + "\r");
    // The bus is still up here: the new map has to be in the file by the time the reply arrives.
    const Bytes image = ReadImage(path);
    const uint8_t* map = image.data() + D64Builder::Offset(18, 0);
    // rfind from position 0 tests only for a prefix, so this picks the cases that expect success.
    if (std::string(c.reply).rfind("00,", 0) == 0) {
      for (const auto& [t, s] : reached) {
        // The map block has entries for tracks 1 to 35 only. For track 36 the offset would be 144,
        // where the disk's name begins.
        if (t > 35) continue;
        // A set bit means free. For 1/10 this is byte 4 + 1 + 1 = 6 and bit 2.
        EXPECT_EQ(map[4 * t + 1 + s / 8] & (1 << (s % 8)), 0) << t << "/" << s << " freed";
        EXPECT_FALSE(Drive().fileSystem.BlockIsFree(t, s)) << t << "/" << s << " freed";
      }
    } else {
      // After an error the whole file must match, not just the map block.
      EXPECT_EQ(image, builder.image);
      EXPECT_TRUE(std::equal(mapBefore, mapBefore + 256, Drive().fileSystem.bam));
    }
  }
}

TEST_F(MalformedImageTest, LoopingChainsEndWithAnError) {
  D64Builder builder = Sample();
  builder.Block(1, 2)[0] = 1;  // FIRST: 1/0 -> 1/1 -> 1/2 -> 1/0 ...
  builder.Block(1, 2)[1] = 0;
  MountImage(builder);
  uint8_t status = 0;
  const Bytes data = Load("FIRST", &status);
  EXPECT_EQ(status, StatusEndOfFile);
  // The drive gives up after as many blocks as a 35-track disk has, 683, since a chain without a
  // loop can't be longer.
  EXPECT_EQ(data.size(), 683u * 254u);
  // The 683rd block read is 1/1, because 682 leaves 1 when divided by 3. The error therefore names
  // the next one, 1/2.
  EXPECT_EQ(Status(), "66, ILLEGAL TRACK OR SECTOR,01,02\r");

  Open(2, "FIRST,P,A");
  EXPECT_EQ(Status(), "66, ILLEGAL TRACK OR SECTOR,01,02\r");
  CloseChannel(2);
  // Byte 4 of the map is the count of free blocks on track 1, which holds the whole file.
  const int freeBefore = Drive().fileSystem.bam[4];
  EXPECT_EQ(Command("S:FIRST"), "01, FILES SCRATCHED,01,00\r");
  // Each block is counted once, although the chain comes past it repeatedly.
  EXPECT_EQ(Drive().fileSystem.bam[4], freeBefore + 3);

  // A directory that loops lists its block once per pass, at most 19 times,
  // and gives no more entries than the searches can reach.
  D64Builder full = Sample();
  for (int e = 2; e < 8; ++e) full.AddFile("X" + std::to_string(e), D64Builder::kPrg, {1});
  full.Block(18, 1)[0] = 18;
  full.Block(18, 1)[1] = 1;
  MountImage(full, "full.d64");
  // The header with its load address takes 32 bytes, as do each entry and the closing line: 32 +
  // 4864 + 32 = 4928 in all.
  EXPECT_EQ(Load("$").size(), 32u + 19 * 8 * 32 + 32);
  // Plenty of blocks are free; what is lacking is a directory entry for the new file.
  EXPECT_EQ(Save("NEW", {1}), "72, DISK FULL,00,00\r");
}

TEST_F(MalformedImageTest, MapErrorsAreReported) {
  D64Builder builder = Sample();
  // The counts stay as they were, so the map contradicts itself. That must be told apart from a
  // full disk, which gives 72.
  for (int t = 1; t <= 35; ++t) builder.Bam()[4 * t + 1] = builder.Bam()[4 * t + 2] = builder.Bam()[4 * t + 3] = 0;
  MountImage(builder);
  EXPECT_EQ(Save("NEW", {1}), "71, DIR ERROR,00,00\r");
}

// A chain that breaks off ends the file with the last byte before the break,
// as the drive reads ahead: LOAD ends (a byte that never came would keep the
// KERNAL waiting for ever) and the reply holds the error. OPEN and GET# see
// the same end and the same reply.
TEST_F(MalformedImageTest, ABrokenChainEndsTheFileWithTheError) {
  struct Case {
    const char* name;
    std::function<void(D64Builder&)> damage;
    // Data bytes delivered before the break: 508 is two full blocks of 254.
    size_t bytes;
    const char* reply;
  } cases[] = {
      {"a link to track 99", [](D64Builder& b) { b.Block(1, 1)[0] = 99; }, 508, "66, ILLEGAL TRACK OR SECTOR,99,02\r"},
      {"a link to sector 250", [](D64Builder& b) { b.Block(1, 1)[1] = 250; }, 508, "66, ILLEGAL TRACK OR SECTOR,01,250\r"},
      {"a last block linked 0/0", [](D64Builder& b) { b.Block(1, 2)[1] = 0; }, 508, "00, OK,00,00\r"},
      {"a last block with no byte", [](D64Builder& b) { b.Block(1, 2)[1] = 1; }, 508, "00, OK,00,00\r"},
      {"an unreadable block", [](D64Builder& b) { b.ErrorByte(1, 2) = 5; }, 508, "23, READ ERROR,01,02\r"},
      {"an unreadable first block", [](D64Builder& b) { b.ErrorByte(1, 0) = 5; }, 0, "23, READ ERROR,01,00\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The error bytes are needed by the two cases that make a block unreadable.
    D64Builder builder(35, true);
    builder.Format("BROKEN", "ID");
    builder.AddFile("FIRST", D64Builder::kPrg, Bytes(600, 0x11));  // 1/0, 1/1, 1/2
    c.damage(builder);
    MountImage(builder);
    uint8_t status = 0;
    EXPECT_EQ(Load("FIRST", &status), Bytes(c.bytes, 0x11));
    // End of file is signalled together with the last byte. With no byte to carry it, the reader
    // gets a timeout instead.
    EXPECT_EQ(status, c.bytes > 0 ? StatusEndOfFile : StatusReadTimeout);
    EXPECT_EQ(Status(), c.reply);
    // Reading the reply has cleared the error, so this second pass must raise it again. It also
    // has to outlast the CLOSE before it is read.
    Open(2, "FIRST,P,R");
    EXPECT_EQ(ReadChannel(2, &status), Bytes(c.bytes, 0x11));
    EXPECT_EQ(status, c.bytes > 0 ? StatusEndOfFile : StatusReadTimeout);
    CloseChannel(2);
    EXPECT_EQ(Status(), c.reply);
  }
}

TEST_F(MalformedImageTest, ShortAndMislabelledX64FilesAreRefusedAsShortD64FilesAre) {
  auto write = [&](const std::string& name, Bytes file, size_t size) {
    // Pads the header with filler up to the wanted size, so a case needs to give only the bytes
    // that matter.
    file.resize(size, 0x5A);
    const std::string path = dir->Path(name);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before it is mounted.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    return path;
  };
  // The last byte is the number of tracks, the one that the cases below vary. The blocks start
  // after 64 bytes, so 35 tracks need 64 + 174848 = 174912.
  const Bytes x64 = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 35};
  struct Case {
    const char* name;
    Bytes header;
    size_t size;
    // Only a part of the message needs to match.
    const char* problem;
  } cases[] = {
      {"short.d64", {}, 174848 - 1, "174847 bytes is not the size of a D64 image"},
      {"short.x64", x64, 64 + 3 * 256 + 100, "X64 image cut short: 932 bytes where 35 tracks take 174912"},
      {"one-byte-short.x64", x64, 64 + 174848 - 1, "X64 image cut short"},
      {"forty-short.x64", {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 40}, 64 + 174848, "40 tracks take 196672"},
      {"tracks0.x64", {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 0}, 64 + 174848, "X64 image of 0 tracks"},
      {"tracks34.x64", {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 34}, 64 + 174848, "X64 image of 34 tracks"},
      {"tracks41.x64", {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 41}, 64 + 196608, "X64 image of 41 tracks"},
  };
  for (const Case& c : cases) {
    const std::string path = write(c.name, c.header, c.size);
    Mount(path);
    // Both outcomes count as a refusal: an empty slot, or a drive that stays there but isn't
    // ready.
    EXPECT_TRUE(bus->drives[0] == nullptr || !bus->drives[0]->ready) << c.name;
    EXPECT_NE(bus->mountProblems[0].find(c.problem), std::string::npos) << c.name << ": " << bus->mountProblems[0];
    EXPECT_EQ(bus->SendCommand(0x28), StatusNotPresent);
    bus.reset();
    // A refused file must not be padded or cut to a proper size.
    EXPECT_EQ(ReadImage(path).size(), c.size) << c.name;
  }
  // A whole one is read, with or without bytes after its blocks.
  for (size_t extra : {0, 100}) {
    // Unlike a D64, whose kind is told by its exact size, an X64 states its track count, so bytes
    // beyond that are no reason to refuse it.
    Mount(write("whole.x64", x64, 64 + 174848 + extra));
    EXPECT_TRUE(Drive().ready) << extra;
  }
}

}  // namespace
}  // namespace kolvo::test
