/*
 * Checks what the emulated drive answers on its command channel, and the parsers behind it. The
 * fixture mounts a fresh disk with three small files for each of its tests; a test sends a
 * command, then compares the exact reply text or looks into drive memory. The remaining tests call
 * the static parsing and matching functions of EmulatedDrive directly and need no disk. A reply
 * stays pending until it is read, so tests read Status() first where an older message, such as the
 * power-on one, would get in the way.
 */
#include "drive_test_support.h"

namespace kolvo::test {
namespace {

// Each file is ten copies of its own byte value, so a joined copy shows which file a part came
// from. The names OLD, A and B are the ones the command tables refer to.
class CommandChannelTest : public DriveBusTest {
 protected:
  void SetUp() override {
    DriveBusTest::SetUp();
    D64Builder builder;
    builder.Format("DISK", "ID");
    builder.AddFile("OLD", D64Builder::kPrg, Bytes(10, 1));
    builder.AddFile("A", D64Builder::kPrg, Bytes(10, 2));
    builder.AddFile("B", D64Builder::kPrg, Bytes(10, 3));
    MountImage(builder);
  }

  // Returns the reply as raw bytes instead of text, because drive memory may hold any value, zeros
  // and carriage returns included.
  Bytes MemoryReadReply(const Bytes& command, uint8_t* lastStatus = nullptr) {
    WriteChannel(15, command);
    return ReadChannel(15, lastStatus, 8, 300);
  }
};

TEST_F(CommandChannelTest, FirstReplyIsThePowerOnMessageThenOk) {
  EXPECT_EQ(Status(), "73, CBM DOS V2.6 1541,00,00\r");
  // Reading the power-on message uses it up, so the second read finds the plain OK.
  EXPECT_EQ(Status(), "00, OK,00,00\r");
}

TEST_F(CommandChannelTest, CommandsDispatchByTheirFirstBytes) {
  // "UI" resets the drive, but "UI+" and "UI-" do not. "B-R" fails with 70 because no buffer
  // channel is open, and "C0:A=B" with 63 because A exists.
  struct Case {
    const char* command;
    const char* reply;
  } cases[] = {
      {"UJ", "73, CBM DOS V2.6 1541,00,00\r"},
      {"U:", "73, CBM DOS V2.6 1541,00,00\r"},
      {"UI", "73, CBM DOS V2.6 1541,00,00\r"},
      {"UI+", "00, OK,00,00\r"},
      {"UI-", "00, OK,00,00\r"},
      {"U0", "00, OK,00,00\r"},
      {"U3", "03, UNIMPLEMENTED,00,00\r"},
      {"U", "03, UNIMPLEMENTED,00,00\r"},
      {"SX", "34, SYNTAX ERROR,00,00\r"},
      {"NX", "34, SYNTAX ERROR,00,00\r"},
      {"RX", "34, SYNTAX ERROR,00,00\r"},
      {"S0:X", "01, FILES SCRATCHED,00,00\r"},
      {"S0:", "01, FILES SCRATCHED,00,00\r"},
      {"R0:NEW=OLD,X", "30, SYNTAX ERROR,00,00\r"},
      {"R0:N*=OLD", "30, SYNTAX ERROR,00,00\r"},
      {"R0:NEW", "30, SYNTAX ERROR,00,00\r"},
      {"R0:A=OLD", "63, FILE EXISTS,00,00\r"},
      {"R0:NEW=NONE", "62, FILE NOT FOUND,00,00\r"},
      {"C0:A,B=C", "30, SYNTAX ERROR,00,00\r"},
      {"C0:X=A?", "30, SYNTAX ERROR,00,00\r"},
      {"C0:X", "30, SYNTAX ERROR,00,00\r"},
      {"CX", "31, SYNTAX ERROR,00,00\r"},
      {"C0:A=B", "63, FILE EXISTS,00,00\r"},
      {"X", "31, SYNTAX ERROR,00,00\r"},
      {"B", "31, SYNTAX ERROR,00,00\r"},
      {"B-Z", "31, SYNTAX ERROR,00,00\r"},
      {"B-E 2 0 1 0", "03, UNIMPLEMENTED,00,00\r"},
      {"B-R 2 0 1 0", "70, NO CHANNEL,00,00\r"},
      {"M", "31, SYNTAX ERROR,00,00\r"},
      {"M-X", "31, SYNTAX ERROR,00,00\r"},
      {"M-E\x00\x05", "03, UNIMPLEMENTED,00,00\r"},
      {"P", "03, UNIMPLEMENTED,00,00\r"},
      {"I", "00, OK,00,00\r"},
      {"V", "00, OK,00,00\r"},
      {"I\r\r", "00, OK,00,00\r"},
  };
  for (const Case& c : cases) {
    // Discards the reply pending from before, at first the power-on message, so that the
    // comparison sees this command's own answer.
    Status();
    // The table holds one command with an embedded zero byte.
    const std::string text = std::string(c.command) == "M-E" ? std::string("M-E\x00\x05", 5) : c.command;
    // As a C string the "M-E" entry ends at its first zero, which is why it compares equal to
    // "M-E" above. The full five bytes are rebuilt with an explicit length.
    EXPECT_EQ(Command(text), c.reply) << c.command;
  }
}

TEST_F(CommandChannelTest, CopyOfTwoFilesJoinsThem) {
  EXPECT_EQ(Command("C0:NEW=A,B"), "00, OK,00,00\r");
  // Ten bytes of A followed by ten of B, in the order the command names them.
  Bytes expected(10, 2);
  expected.insert(expected.end(), 10, 3);
  EXPECT_EQ(Load("NEW"), expected);
  EXPECT_EQ(Command("R0:RENAMED=NEW"), "00, OK,00,00\r");
  EXPECT_EQ(Load("RENAMED"), expected);
  EXPECT_EQ(Status(), "00, OK,00,00\r");
  // The old name must be gone after the rename. The failed load is seen only through the reply
  // read next.
  Load("NEW");
  EXPECT_EQ(Status(), "62, FILE NOT FOUND,00,00\r");
}

// Separators are spaces, commas and the cursor-right code 0x1D, and runs of them count as one. ";"
// is 0x3B, so it counts as 0x3B - 0x30 = 11. A huge number stops at 1000000 instead of overflowing
// the int.
TEST(BlockParametersTest, NumbersAreReadAsTheDosReadsThem) {
  struct Case {
    const char* text;
    int expected[4];
  } cases[] = {
      {" 2 0", {2, 0, 0, 0}},
      {"2,0", {2, 0, 0, 0}},
      {"2 ;", {2, 11, 0, 0}},  // ":" to "?" are digits 10-15
      {"2\x1D" "0 18,1", {2, 0, 18, 1}},
      {"  1 ,, 0  17   5", {1, 0, 17, 5}},
      {"3 x 4", {3, 0, 0, 0}},   // a non-digit ends the parameters
      {"3x 4", {3, 0, 0, 0}},    // so does a non-separator after a number
      {"", {0, 0, 0, 0}},
      {"99999999999999999999", {1000000, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    // The array is deliberately not initialised: the parser has to fill all four values, with 0
    // for those the text lacks.
    int p[4];
    EmulatedDrive::ParseBlockParameters(reinterpret_cast<const uint8_t*>(c.text),
                                        static_cast<int>(std::strlen(c.text)), p);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p[i], c.expected[i]) << c.text << " #" << i;
  }
  // The length bounds the parse even when digits follow in memory.
  int p[4];
  EmulatedDrive::ParseBlockParameters(reinterpret_cast<const uint8_t*>("12 34"), 4, p);
  EXPECT_EQ(p[0], 12);
  // A length of 4 leaves "12 3", so the second number is 3 and not 34.
  EXPECT_EQ(p[1], 3);
}

TEST_F(CommandChannelTest, BufferPointerFormsSetTheSameParameters) {
  // A block pointer needs a channel that owns a buffer, so one is opened first.
  Open(2, "#2");
  for (const char* form : {"B-P 2 0", "B-P:2,0", "B-P2,0", "B-P 2 ;"}) {
    EXPECT_EQ(Command(form), "00, OK,00,00\r") << form;
  }
  // The last form of the loop set the pointer to 11, which leaves 256 - 11 = 245 bytes to read.
  EXPECT_EQ(Drive().channels[2].position, 11);
  EXPECT_EQ(Drive().channels[2].count, 245);
  Command("B-P2,0");
  EXPECT_EQ(Drive().channels[2].position, 0);
  EXPECT_EQ(Drive().channels[2].count, 256);
}

TEST(FileNameTest, FieldsAreJudgedByTheirFirstByte) {
  // A missing or unknown type becomes FileDel and a missing or unknown mode ModeRead. Only the
  // text up to the first colon is removed, so "A:B:C" keeps "B:C". After L, the next field's byte
  // is the record length itself.
  struct Case {
    const char* name;
    const char* plain;
    int type;
    int mode;
    int recordLength;
  } cases[] = {
      {"NAME,P,W", "NAME", FilePrg, ModeWrite, 0},
      {"NAME,PRG,WRITE", "NAME", FilePrg, ModeWrite, 0},
      {"0:NAME,SEQ,APPEND", "NAME", FileSeq, ModeAppend, 0},
      {"@0:NAME,U,M", "NAME", FileUsr, ModeModify, 0},
      {"NAME,S,R", "NAME", FileSeq, ModeRead, 0},
      {"NAME,D", "NAME", FileDel, ModeRead, 0},
      {"NAME,L,\x40", "NAME", FileRel, ModeRead, 0x40},
      {"NAME,L", "NAME", FileRel, ModeRead, 0},
      {"NAME,X,Q", "NAME", FileDel, ModeRead, 0},
      {"NAME\r\r", "NAME", FileDel, ModeRead, 0},
      {"A:B:C", "B:C", FileDel, ModeRead, 0},
      {"", "", FileDel, ModeRead, 0},
  };
  for (const Case& c : cases) {
    ParsedFileName parsed;
    EmulatedDrive::ParseFileName(reinterpret_cast<const uint8_t*>(c.name), static_cast<int>(std::strlen(c.name)),
                                 parsed);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed.name)), c.plain) << c.name;
    EXPECT_EQ(parsed.length, static_cast<int>(std::strlen(c.plain))) << c.name;
    EXPECT_EQ(parsed.type, c.type) << c.name;
    EXPECT_EQ(parsed.mode, c.mode) << c.name;
    EXPECT_EQ(parsed.recordLength, c.recordLength) << c.name;
  }
  // A name of more than 256 bytes keeps 256.
  const Bytes longName(400, 'X');
  ParsedFileName parsed;
  EmulatedDrive::ParseFileName(longName.data(), static_cast<int>(longName.size()), parsed);
  EXPECT_EQ(parsed.length, 256);
  // The terminator sits at index 256, so the name array needs room for 257 bytes.
  EXPECT_EQ(parsed.name[256], 0);
}

TEST(PatternTest, WildcardsMatchAsTheDosMatches) {
  // Directory names are 16 bytes padded with 0xA0 and carry no length. The text must fit in 16
  // characters, or the copy runs past the vector.
  auto name = [](const std::string& text) {
    Bytes padded(16, 0xA0);
    std::copy(text.begin(), text.end(), padded.begin());
    return padded;
  };
  auto match = [&](const std::string& pattern, const std::string& text) {
    const Bytes n = name(text);
    return EmulatedDrive::MatchPattern(reinterpret_cast<const uint8_t*>(pattern.data()),
                                       static_cast<int>(pattern.size()), n.data());
  };
  EXPECT_TRUE(match("A*", "A"));
  EXPECT_TRUE(match("A*", "ABCDEF"));
  EXPECT_FALSE(match("A*", "BA"));
  EXPECT_TRUE(match("A?C", "ABC"));
  // When the pattern ends without a star, the rest of the name must be padding; here D is left
  // over.
  EXPECT_FALSE(match("A?C", "ABCD"));
  EXPECT_FALSE(match("ABC", "AB"));
  EXPECT_TRUE(match("*", ""));
  EXPECT_FALSE(match("", "A"));
  EXPECT_TRUE(match("", ""));
  EXPECT_TRUE(match("SIXTEEN CHARS 16", "SIXTEEN CHARS 16"));
  // Only the first 16 pattern bytes count.
  EXPECT_TRUE(match("SIXTEEN CHARS 16 AND MORE", "SIXTEEN CHARS 16"));
  EXPECT_FALSE(match("SIXTEEN CHARS 1?", "SIXTEEN CHARS"));
}

TEST_F(CommandChannelTest, ACommandLongerThan59BytesIsRefusedUntilTheChannelCloses) {
  Status();
  // The bus calls are made by hand to see the status of each byte: 0x28 is LISTEN for device 8,
  // 0x6F selects channel 15, and 0x3F is UNLISTEN.
  bus->SendCommand(0x28);
  bus->SendSecondary(0x6F);
  for (int i = 0; i < 59; ++i) EXPECT_EQ(bus->SendData('I', false), StatusOk) << i;
  EXPECT_EQ(bus->SendData('I', false), StatusTimeout);
  EXPECT_EQ(bus->SendData('I', true), StatusTimeout);
  bus->SendCommand(0x3F);
  EXPECT_EQ(Status(), "32, SYNTAX ERROR,00,00\r");
  // Reading the error does not lift the refusal; closing channel 15 does.
  EXPECT_EQ(WriteChannel(15, ToBytes("I")), StatusTimeout);
  CloseChannel(15);
  EXPECT_EQ(Command("UI-"), "00, OK,00,00\r");
  EXPECT_EQ(Command("U3"), "03, UNIMPLEMENTED,00,00\r");
}

TEST_F(CommandChannelTest, MemoryReadCountsAndRanges) {
  DiskImageDrive& drive = Drive();
  // Drive memory and ROM get different patterns, so a byte fetched from the wrong address or the
  // wrong memory shows up.
  for (int i = 0; i < 0x800; ++i) drive.ram[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t* rom = machine->driveRom.get();
  for (int i = 0; i < 0x4000; ++i) rom[i] = static_cast<uint8_t>(i ^ (i >> 8));
  auto mr = [](int address, int count, bool withCount = true) {
    Bytes c = ToBytes("M-R");
    c.push_back(static_cast<uint8_t>(address & 0xFF));
    c.push_back(static_cast<uint8_t>(address >> 8));
    if (withCount) c.push_back(static_cast<uint8_t>(count));
    return c;
  };
  auto ramBytes = [&](int address, int count) {
    Bytes b;
    // The 2 KB of memory repeat, so addresses are masked: $0900 lands on $0100, and $0FF0 on
    // $07F0.
    for (int i = 0; i < count; ++i) b.push_back(drive.ram[(address + i) & 0x7FF]);
    return b;
  };
  uint8_t status = 0;
  EXPECT_EQ(MemoryReadReply(mr(0x0300, 2), &status), ramBytes(0x300, 2));
  EXPECT_EQ(status, StatusEndOfFile);
  EXPECT_EQ(MemoryReadReply(mr(0x0300, 0, false)), ramBytes(0x300, 1));
  // A count byte of $0D goes with the trailing carriage returns.
  EXPECT_EQ(MemoryReadReply(mr(0x0300, 0x0D)), ramBytes(0x300, 1));
  EXPECT_EQ(MemoryReadReply(mr(0x0900, 3)), ramBytes(0x100, 3));
  EXPECT_EQ(MemoryReadReply(mr(0x1000, 4)), Bytes(4, 0));
  EXPECT_EQ(MemoryReadReply(mr(0x0200, 4)), Bytes(4, 0));
  // The 16 KB ROM also repeats: $C123 & $3FFF is $0123.
  EXPECT_EQ(MemoryReadReply(mr(0xC123, 2)), (Bytes{rom[0x123], rom[0x124]}));
  // Counts running past the end of drive memory and of the ROM wrap within
  // that memory and never read beyond it.
  const Bytes pastRam = MemoryReadReply(mr(0x0FF0, 0xFF));
  ASSERT_EQ(pastRam.size(), 255u);
  EXPECT_EQ(pastRam, ramBytes(0x7F0, 255));
  const Bytes pastRom = MemoryReadReply(mr(0xFFF0, 0xFF));
  ASSERT_EQ(pastRom.size(), 255u);
  // Reading starts at ROM offset 0x3FF0, so index 15 is the last byte and index 16 wraps to the
  // first.
  EXPECT_EQ(pastRom[15], rom[0x3FFF]);
  EXPECT_EQ(pastRom[16], rom[0]);
  // A reply of any bytes, carriage returns included, is counted, not cut.
  drive.ram[0x300] = 0x0D;
  EXPECT_EQ(MemoryReadReply(mr(0x0300, 3)).size(), 3u);
  // A count of 0 leaves nothing pending: the next reply is the plain OK.
  WriteChannel(15, Bytes{'M', '-', 'R', 0x00, 0x03, 0x00, 0x00});
  EXPECT_EQ(Status(), "00, OK,00,00\r");
  // The error state and the light are untouched by a memory read.
  EXPECT_EQ(drive.currentError, ErrorOk);
}

TEST_F(CommandChannelTest, MemoryWriteStopsOutsideDriveMemory) {
  DiskImageDrive& drive = Drive();
  // The count is passed apart from the data so that a test can announce more or fewer bytes than
  // it sends.
  auto mw = [](int address, const Bytes& data, int count) {
    Bytes c = ToBytes("M-W");
    c.push_back(static_cast<uint8_t>(address & 0xFF));
    c.push_back(static_cast<uint8_t>(address >> 8));
    c.push_back(static_cast<uint8_t>(count));
    c.insert(c.end(), data.begin(), data.end());
    return c;
  };
  EXPECT_EQ(CommandBytes(mw(0x0500, {1, 2, 3}, 3)), "00, OK,00,00\r");
  EXPECT_EQ(drive.ram[0x500], 1);
  EXPECT_EQ(drive.ram[0x502], 3);
  // $0900 is the same memory as $0100.
  CommandBytes(mw(0x0900, {9}, 1));
  EXPECT_EQ(drive.ram[0x100], 9);
  // Below $0300 nothing is written.
  drive.ram[0x200] = 0x55;
  CommandBytes(mw(0x0200, {1}, 1));
  EXPECT_EQ(drive.ram[0x200], 0x55);
  // Running from $0FFF into $1000 stops there.
  CommandBytes(mw(0x0FFF, {4, 5}, 2));
  // $0FFF is the last writable address and falls on the last byte of the 2 KB.
  EXPECT_EQ(drive.ram[0x7FF], 4);
  // A count larger than the bytes sent writes only the bytes sent.
  std::memset(drive.ram + 0x400, 0xEE, 16);
  CommandBytes(mw(0x0400, {6, 7}, 200));
  EXPECT_EQ(drive.ram[0x400], 6);
  EXPECT_EQ(drive.ram[0x401], 7);
  // The 0xEE fill reveals a write beyond the two bytes that were sent.
  EXPECT_EQ(drive.ram[0x402], 0xEE);
  // A count of 0 writes nothing.
  CommandBytes(mw(0x0400, {1}, 0));
  EXPECT_EQ(drive.ram[0x400], 6);
}

}  // namespace
}  // namespace kolvo::test
