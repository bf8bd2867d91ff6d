// The archive drive over T64, LYNX and P00 files built here from the
// formats' published layouts, independently of the drive's parsers.
#include <algorithm>
#include <fstream>
#include <functional>

#include "drive_test_support.h"
#include "drives/archive_drive.h"

namespace kolvo::test {
namespace {

// The i >> 8 term makes neighbouring 256-byte pages differ, because i * 7 alone repeats every 256
// bytes: with seed 1, byte 0 is 29 and byte 256 is 30. Data taken from the wrong page then fails
// the comparison.
Bytes Pattern(size_t size, int seed) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + seed * 29 + (i >> 8)) & 0xFF);
  return data;
}

// Stores the low byte first and drops bits above the sixteenth. The vector is not grown, so at + 1
// must already lie inside it.
void Put16(Bytes& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct TapeFile {
  std::string name;
  uint16_t start;
  Bytes data;
};

// T64: a 64-byte header, 32-byte directory entries, then the data.
class T64Builder {
 public:
  // The signature is copied without a terminator over zeroed bytes. It may take at most the 32
  // bytes before offset 0x20, or the next line overwrites its end.
  explicit T64Builder(const std::string& signature = "C64S tape image file") : image(64, 0) {
    std::memcpy(image.data(), signature.data(), signature.size());
    Put16(image, 0x20, 0x0101);
    std::memset(image.data() + 0x28, ' ', 24);
    std::memcpy(image.data() + 0x28, "TEST TAPE", 9);
  }
  // The directory is laid out with `slots` entries, the files first.
  Bytes Build(const std::vector<TapeFile>& files, int slots = -1) {
    // A negative slots value gives one entry per file. A larger count leaves zeroed entries after
    // the files; a count below files.size() would lay later entries over file data.
    const size_t count = slots < 0 ? files.size() : static_cast<size_t>(slots);
    Bytes out = image;
    Put16(out, 0x22, static_cast<unsigned>(count));
    Put16(out, 0x24, static_cast<unsigned>(files.size()));
    out.resize(64 + 32 * count, 0);
    for (size_t k = 0; k < files.size(); ++k) {
      // The pointer is taken anew for each file, because the insert at the end of the loop body
      // may move the vector's storage.
      uint8_t* entry = out.data() + 64 + 32 * k;
      entry[0] = 1;
      entry[1] = 0x82;
      // Each file's data goes at the current end of the image, after the whole directory. The
      // three files of the fixture start at 160, 460 and 480 without spare slots; with 30 slots
      // the first starts at 1024.
      const size_t offset = out.size();
      entry[2] = static_cast<uint8_t>(files[k].start);
      entry[3] = static_cast<uint8_t>(files[k].start >> 8);
      // The end address is one past the last byte: 0x0801 + 300 gives 0x092D. The two stores below
      // keep 16 bits of it.
      const unsigned end = files[k].start + files[k].data.size();
      entry[4] = static_cast<uint8_t>(end);
      entry[5] = static_cast<uint8_t>(end >> 8);
      for (int b = 0; b < 4; ++b) entry[8 + b] = static_cast<uint8_t>(offset >> (8 * b));
      // Names are padded with spaces and must not exceed 16 characters, or the copy runs out of
      // this entry.
      std::memset(entry + 16, ' ', 16);
      std::memcpy(entry + 16, files[k].name.data(), files[k].name.size());
      out.insert(out.end(), files[k].data.begin(), files[k].data.end());
    }
    return out;
  }
  Bytes image;
};

struct LynxFile {
  std::string name;
  char type;
  Bytes data;  // with the load address
};

// LYNX: a BASIC loader, the directory as text, the files from block d on,
// each padded to whole 254-byte blocks but the last.
Bytes BuildLynx(const std::vector<LynxFile>& files) {
  // The literal is split before digits because a hex escape takes in every hex digit that follows
  // it. It holds zero bytes, so its length comes from sizeof. That length is 94, which puts the
  // directory text at 0x5E.
  static const char kStub[] =
      "\x01\x08\x5b\x08\x0a\x00\x97" "53280,0:\x97" "53281,0:\x97" "646,\xc2(162):\x99\"\x93\x11\x11\x11\x11\x11\x11"
      "\x11\x11\":\x99\"     USE LYNX TO DISSOLVE THIS FILE\":\x89" "10\0\0\0";
  Bytes out(kStub, kStub + sizeof kStub - 1);
  std::string text = "\r 1  *LYNX TEST*\r " + std::to_string(files.size()) + " \r";
  for (const LynxFile& file : files) {
    std::string name = file.name;
    name.resize(16, '\xa0');
    // The last-block value is one more than the bytes used in that block. For 607 bytes, blocks is
    // 860 / 254 = 3 and last is 607 - 508 + 1 = 100. The data must not be empty, or the block
    // count becomes 0.
    const size_t blocks = (file.data.size() + 253) / 254;
    const size_t last = file.data.size() - (blocks - 1) * 254 + 1;
    text += name + "\r " + std::to_string(blocks) + "\r" + file.type + "\r " + std::to_string(last) + " \r";
  }
  out.insert(out.end(), text.begin(), text.end());
  // The directory claims one block, so loader and text are brought to exactly 254 bytes. Text
  // longer than the 160 bytes left after the loader would be cut here.
  out.resize(254, 0);
  for (size_t k = 0; k < files.size(); ++k) {
    out.insert(out.end(), files[k].data.begin(), files[k].data.end());
    // Rounding the total length aligns the next file, because the directory before the files is
    // itself one whole block.
    if (k + 1 < files.size()) out.resize((out.size() + 253) / 254 * 254, 0);
  }
  return out;
}

Bytes BuildP00(const std::string& name, const Bytes& program) {
  Bytes out(26, 0);
  std::memcpy(out.data(), "C64File", 7);
  std::memset(out.data() + 8, 0xA0, 16);
  std::memcpy(out.data() + 8, name.data(), name.size());
  return Concat(out, program);
}

class ArchiveDriveTest : public DriveBusTest {
 protected:
  void MountArchive(const Bytes& bytes, const std::string& name = "archive.t64") {
    const std::string path = dir->Path(name);
    // The temporary stream is destroyed at the end of this statement, so the file is closed and
    // complete before Mount opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    Mount(path);
  }
  // The cast is unchecked: drives[0] must hold an ArchiveDrive. A refused archive still leaves one
  // there, which is how its problem text can be read.
  ArchiveDrive& Archive() { return static_cast<ArchiveDrive&>(*bus->drives[0]); }

  // The sizes give listings of 2, 1 and 3 blocks, and two names share their first letter so that a
  // pattern can select some of the entries.
  const std::vector<TapeFile> tape = {{"FIRST", 0x0801, Pattern(300, 1)},
                                      {"SECOND", 0xC000, Pattern(20, 2)},
                                      {"SPRITES", 0x2000, Pattern(600, 3)}};
};

TEST_F(ArchiveDriveTest, EverySignatureOfRealTapeArchivesIsServed) {
  for (const char* signature : {"C64S tape file", "C64S tape image file", "C64 tape image file"}) {
    SCOPED_TRACE(signature);
    MountArchive(T64Builder(signature).Build(tape));
    ASSERT_TRUE(Archive().ready) << Archive().problem;
    // A T64 entry keeps the load address apart from the data, so the drive has to put the bytes 01
    // 08 in front of what it delivers.
    EXPECT_EQ(Load("*"), Concat({0x01, 0x08}, tape[0].data));
  }
  uint8_t header[64] = {};
  // The rest of the header stays zero. The beginning shared by two of the signatures above is not
  // enough to be recognised.
  std::memcpy(header, "C64S tape", 9);
  EXPECT_EQ(DetectArchiveKind(header), ArchiveKind::None);
}

TEST_F(ArchiveDriveTest, TapeFilesLoadByNameAndPattern) {
  // With 30 slots, 27 zeroed entries follow the files, and the lookup has to cope with them.
  MountArchive(T64Builder().Build(tape, 30));
  struct Case {
    const char* name;
    int file;  // -1: not found
  } cases[] = {{"*", 0},          {"SECOND", 1},  {"0:SPRITES", 2}, {"SEC*", 1},   {"?IRST", 0},
               {"SPRITES,S", 2},  {"FIRST??", 0}, {"FIRS", -1},     {"FIRSTX", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t status = 0;
    const Bytes loaded = Load(c.name, &status);
    if (c.file < 0) {
      EXPECT_TRUE(loaded.empty());
      EXPECT_EQ(Status(), "62, FILE NOT FOUND,00,00\r");
      continue;
    }
    const TapeFile& file = tape[static_cast<size_t>(c.file)];
    EXPECT_EQ(loaded, Concat({static_cast<uint8_t>(file.start), static_cast<uint8_t>(file.start >> 8)}, file.data));
    EXPECT_EQ(status, StatusEndOfFile);
    EXPECT_EQ(Status(), "00, OK,00,00\r");
  }
}

TEST_F(ArchiveDriveTest, TapeDirectoryFaultsOfRealWritersAreCorrected) {
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    size_t expectedSize;  // of FIRST's data
  } cases[] = {
      // The end address reaches past the file: the data there is the file.
      {"end address far past the file", [](Bytes& t) {
         if (t.size() > 100) t.resize(t.size() - 100);
         Put16(t, 64 + 4, 0xFFF0);
       }, 200},
      {"end address $0000 means $10000", [](Bytes& t) { Put16(t, 64 + 4, 0x0000); }, 300},
      {"entry count 0 is read as 1", [](Bytes& t) { Put16(t, 0x22, 0); }, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The undamaged image has 64 + 32 + 300 = 396 bytes with its data at 96, so cutting 100 leaves
    // 200. An end of $10000 would claim 63487 bytes from $0801, yet the load must stop at the 300
    // present.
    Bytes t64 = T64Builder().Build({tape[0]});
    c.damage(t64);
    MountArchive(t64);
    ASSERT_TRUE(Archive().ready) << Archive().problem;
    const Bytes loaded = Load("FIRST");
    ASSERT_EQ(loaded.size(), 2 + c.expectedSize);
    EXPECT_TRUE(std::equal(loaded.begin() + 2, loaded.end(), tape[0].data.begin()));
  }
}

TEST_F(ArchiveDriveTest, ListingIsABasicProgramOfTheMatchingEntries) {
  MountArchive(T64Builder().Build(tape));
  // A line: link, block count as the line number, the quoted name from
  // byte 7 (fewer than 10 blocks), the type 19 bytes after the quote.
  const auto line = [](int blocks, const std::string& name) {
    // Three spaces put the opening quote at byte 4 + 3 = 7. Padding the text to 22 characters puts
    // the type at byte 26.
    std::string text = "   \"" + name + "\"";
    // The min keeps the unsigned subtraction from wrapping when the text is already longer than
    // 22.
    text.append(22 - std::min<size_t>(text.size(), 22), ' ');
    text += "PRG  ";
    return Concat(Concat({0x01, 0x01, static_cast<uint8_t>(blocks), 0x00}, ToBytes(text)), {0x00});
  };
  const Bytes header =
      Concat(Concat({0x01, 0x04, 0x01, 0x01, 0x00, 0x00, 0x12}, ToBytes("\"TEST TAPE       \" 00 2A")), {0x00});
  const Bytes footer =
      Concat(Concat({0x01, 0x01, 0x00, 0x00}, ToBytes("BLOCKS FREE." + std::string(13, ' '))), {0, 0, 0});
  // All lines are 32 bytes long, and the header's 32 include the two-byte load address. The other
  // tests rely on this when they index line n at 32 * n.
  ASSERT_EQ(header.size(), 32u);
  ASSERT_EQ(footer.size(), 32u);
  ASSERT_EQ(line(2, "FIRST").size(), 32u);

  EXPECT_EQ(Load("$"), Concat(Concat(Concat(Concat(header, line(2, "FIRST")), line(1, "SECOND")), line(3, "SPRITES")),
                              footer));
  // The pattern filters the file lines only; header and footer remain.
  EXPECT_EQ(Load("$0:S*"), Concat(Concat(Concat(header, line(1, "SECOND")), line(3, "SPRITES")), footer));
  EXPECT_EQ(Load("$0"), Load("$"));
  Open(2, "$");
  // Another channel gets the same BASIC listing as LOAD here, whereas a disk image delivers raw
  // directory blocks there.
  EXPECT_EQ(ReadChannel(2), Load("$"));
}

TEST_F(ArchiveDriveTest, LynxAndP00DeliverTheirStoredBytes) {
  // LYNX data already begins with its load address, so GAME must come back unchanged, with nothing
  // put in front. NOTES is sequential and has no address at all.
  const Bytes game = Concat({0x01, 0x08}, Pattern(700, 4));
  const Bytes notes = Pattern(98, 5);
  MountArchive(BuildLynx({{"GAME", 'P', game}, {"NOTES", 'S', notes}, {"TAIL", 'P', Concat({0, 0x40}, Pattern(10, 6))}}),
               "archive.lnx");
  ASSERT_TRUE(Archive().ready) << Archive().problem;
  EXPECT_EQ(Load("*"), game);
  Open(2, "NOTES,S,R");
  EXPECT_EQ(ReadChannel(2), notes);
  CloseChannel(2);
  const Bytes listing = Load("$");
  // Five lines: the header, three files and the footer.
  ASSERT_EQ(listing.size(), 32u * 5);
  EXPECT_EQ(ToText(Bytes(listing.begin() + 8, listing.begin() + 24)), "LYNX ARCHIVE    ");
  EXPECT_EQ(listing[32 + 2], 3);  // 702 bytes: 3 blocks
  EXPECT_EQ(ToText(Bytes(listing.begin() + 64 + 7, listing.begin() + 64 + 29)), "\"NOTES\"            SEQ");

  const Bytes program = Concat({0x01, 0x08}, Pattern(40, 7));
  MountArchive(BuildP00("HELLO", program), "hello.p00");
  ASSERT_TRUE(Archive().ready) << Archive().problem;
  EXPECT_EQ(Load("HELLO"), program);
  const Bytes p00Listing = Load("$");
  ASSERT_EQ(p00Listing.size(), 32u * 3);
  EXPECT_EQ(ToText(Bytes(p00Listing.begin() + 8, p00Listing.begin() + 24)), ".P00 FILE       ");
}

TEST_F(ArchiveDriveTest, LynxBlockCountsGiveTheStoredSize) {
  // 3 blocks with a last-block value of 100: 2 x 254 + 99 bytes.
  const Bytes data = Pattern(607, 8);
  MountArchive(BuildLynx({{"A", 'P', data}, {"B", 'P', Pattern(5, 9)}}), "sizes.lnx");
  ASSERT_TRUE(Archive().ready) << Archive().problem;
  ASSERT_EQ(Archive().fileList.size(), 2u);
  EXPECT_EQ(Archive().fileList[0].size, 607u);
  // B starts after the directory block and A's three blocks. A is padded to 762 bytes, so taking
  // whole blocks as its size would deliver 155 zeros too many.
  EXPECT_EQ(Archive().fileList[1].offset, 254u * 4);
  EXPECT_EQ(Load("A"), data);
}

TEST_F(ArchiveDriveTest, EverythingThatWouldWriteIsRefused) {
  // The replies also fix the order of the checks: a wildcard in the new name, an existing target
  // or a missing source is reported ahead of write protection. Scratching nothing is a success
  // with a count of 00.
  MountArchive(T64Builder().Build(tape));
  struct Case {
    const char* what;
    std::function<std::string()> act;
    const char* reply;
  } cases[] = {
      {"save", [this] { return Save("NEW", {1, 8, 0}); }, "26, WRITE PROTECT ON,00,00\r"},
      {"save with a wildcard", [this] { return Save("NEW*", {1, 8, 0}); },
       "33, SYNTAX ERROR,00,00\r"},
      {"append", [this] { Open(2, "FIRST,P,A"); return Status(); }, "26, WRITE PROTECT ON,00,00\r"},
      {"write to a file open for reading",
       [this] {
         Open(2, "FIRST");
         WriteChannel(2, {1});
         return Status();
       },
       "26, WRITE PROTECT ON,00,00\r"},
      {"write to a channel never opened", [this] { WriteChannel(5, {1}); return Status(); },
       "61, FILE NOT OPEN,00,00\r"},
      {"scratch", [this] { return Command("S0:FIRST"); }, "26, WRITE PROTECT ON,00,00\r"},
      {"scratch of nothing", [this] { return Command("S0:NONE"); }, "01, FILES SCRATCHED,00,00\r"},
      {"rename", [this] { return Command("R0:NEW=FIRST"); }, "26, WRITE PROTECT ON,00,00\r"},
      {"rename onto a file", [this] { return Command("R0:SECOND=FIRST"); },
       "63, FILE EXISTS,00,00\r"},
      {"rename of nothing", [this] { return Command("R0:NEW=NONE"); }, "62, FILE NOT FOUND,00,00\r"},
      {"copy", [this] { return Command("C0:NEW=FIRST,SECOND"); }, "26, WRITE PROTECT ON,00,00\r"},
      {"copy of nothing", [this] { return Command("C0:NEW=FIRST,NONE"); },
       "62, FILE NOT FOUND,00,00\r"},
      {"format", [this] { return Command("N:DISK,ID"); }, "26, WRITE PROTECT ON,00,00\r"},
      {"direct-access channel", [this] { Open(2, "#"); return Status(); },
       "70, NO CHANNEL,00,00\r"},
      {"block read", [this] { return Command("U1 2 0 18 0"); }, "03, UNIMPLEMENTED,00,00\r"},
      {"relative file", [this] { Open(2, "FIRST,L,"); return Status(); },
       "03, UNIMPLEMENTED,00,00\r"},
      {"initialize", [this] { return Command("I"); }, "00, OK,00,00\r"},
      {"validate", [this] { return Command("V"); }, "00, OK,00,00\r"},
      {"reset", [this] { return Command("UJ"); }, "73, CBM DOS V2.6 1541,00,00\r"},
  };
  // The cases run in turn on one mounted archive, so whatever a case leaves behind is still there
  // for the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.act(), c.reply);
    // The archive is untouched and still serves its files.
    EXPECT_EQ(Load("SECOND"), Concat({0x00, 0xC0}, tape[1].data));
  }
}

TEST_F(ArchiveDriveTest, MalformedArchivesAreRefusedWithTheirFault) {
  // Most faults are made by changing or cutting one of these two good images, so a case has a
  // single thing wrong with it.
  const Bytes t64 = T64Builder().Build({tape[0]});
  const Bytes lynx = BuildLynx({{"A", 'P', Pattern(300, 1)}});
  struct Case {
    const char* name;
    Bytes bytes;
    const char* problem;
  } cases[] = {
      {"T64 header only", Bytes(t64.begin(), t64.begin() + 40), "too short for a T64 archive"},
      {"T64 directory cut off", Bytes(t64.begin(), t64.begin() + 80), "the T64 directory lists no files"},
      {"T64 data beyond the end", [&] {
         Bytes b = t64;
         // This is the top byte of the entry's four-byte data offset, which turns 0x60 into
         // 0x7F000060.
         b[64 + 11] = 0x7F;
         return b;
       }(), "starts beyond the end"},
      {"T64 entries all free", [&] {
         Bytes b = t64;
         b[64] = 0;
         return b;
       }(), "the T64 directory lists no files"},
      {"LYNX without directory size", [&] {
         Bytes b = lynx;
         // The loader ends at 0x5E with the first carriage return after it, so these two bytes are
         // the " 1" that gives the directory size.
         b[0x5F] = 'X';
         b[0x60] = 'X';
         return b;
       }(), "does not begin with its size"},
      {"LYNX cut in its first line", Bytes(lynx.begin(), lynx.begin() + 100), "ends inside its first line"},
      {"LYNX data beyond the end", Bytes(lynx.begin(), lynx.begin() + 254), "no file of the LYNX directory has data"},
      {"LYNX with a zero block count", [&] {
         Bytes b = lynx;
         const std::string text = ToText(b);
         // A file of 300 bytes has 2 blocks, and the digit stands two bytes into the match.
         b[text.find("\r 2\r") + 2] = '0';
         return b;
       }(), "no file of the LYNX directory has data"},
      {"P00 without load address", BuildP00("X", {0x01}), "too short for a P00 file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // LYNX and P00 contents also get this name and must still fail with their own format's
    // message, so the contents decide the kind, not the ending.
    MountArchive(c.bytes, "bad.t64");
    ASSERT_NE(bus->drives[0], nullptr);
    EXPECT_FALSE(Archive().ready);
    EXPECT_NE(Archive().problem.find(c.problem), std::string::npos) << Archive().problem;
    // 0x28 is LISTEN for device 8: a drive with a refused archive stays in its slot but does not
    // answer on the bus.
    EXPECT_EQ(bus->SendCommand(0x28), StatusNotPresent);
  }
}

}  // namespace
}  // namespace kolvo::test
