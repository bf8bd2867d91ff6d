// Disk images are files from users: whatever they hold, the drive answers
// with a message and never loops, crashes or writes outside its buffers.
#include <fstream>
#include <functional>

#include "drive_test_support.h"

namespace kolvo::test {
namespace {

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
    builder.AddFile("FIRST", D64Builder::kPrg, Bytes(600, 0x11));   // 1/0, 1/1, 1/2
    builder.AddFile("SECOND", D64Builder::kSeq, Bytes(300, 0x22));  // 1/3, 1/4
    return builder;
  }

  // Everything a program could do to the disk; each step is bounded.
  void Exercise() {
    Load("$");
    Status();
    Load("FIRST");
    Status();
    Open(2, "SECOND,S,R");
    ReadChannel(2);
    CloseChannel(2);
    Status();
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
         for (int t = 1; t <= 35; ++t) b.Bam()[4 * t + 1] = b.Bam()[4 * t + 2] = b.Bam()[4 * t + 3] = 0;
       }},
      {"map counts are impossible",
       [](D64Builder& b) {
         for (int t = 1; t <= 35; ++t) b.Bam()[4 * t] = 0xFF;
       }},
      {"map marks impossible sectors free",
       [](D64Builder& b) {
         for (int t = 1; t <= 35; ++t) b.Bam()[4 * t + 3] = 0xFF;
       }},
      {"map is all ones", [](D64Builder& b) { std::fill(b.Bam() + 4, b.Bam() + 144, 0xFF); }},
      {"every directory entry in use and looping",
       [](D64Builder& b) {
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
    bus.reset();
    EXPECT_EQ(ReadImage(path).size(), 174848u);
  }
}

TEST_F(MalformedImageTest, LoopingChainsEndWithAnError) {
  D64Builder builder = Sample();
  builder.Block(1, 2)[0] = 1;  // FIRST: 1/0 -> 1/1 -> 1/2 -> 1/0 ...
  builder.Block(1, 2)[1] = 0;
  MountImage(builder);
  uint8_t status = 0;
  const Bytes data = Load("FIRST", &status);
  EXPECT_EQ(status, StatusReadTimeout);
  EXPECT_EQ(data.size(), 683u * 254u);
  EXPECT_EQ(Status(), "66, ILLEGAL TRACK OR SECTOR,01,02\r");

  Open(2, "FIRST,P,A");
  EXPECT_EQ(Status(), "66, ILLEGAL TRACK OR SECTOR,01,02\r");
  CloseChannel(2);
  const int freeBefore = Drive().fileSystem.bam[4];
  EXPECT_EQ(Command("S:FIRST"), "01, FILES SCRATCHED,01,00\r");
  EXPECT_EQ(Drive().fileSystem.bam[4], freeBefore + 3);

  // A directory that loops lists its block once per pass, at most 19 times,
  // and gives no more entries than the searches can reach.
  D64Builder full = Sample();
  for (int e = 2; e < 8; ++e) full.AddFile("X" + std::to_string(e), D64Builder::kPrg, {1});
  full.Block(18, 1)[0] = 18;
  full.Block(18, 1)[1] = 1;
  MountImage(full, "full.d64");
  EXPECT_EQ(Load("$").size(), 32u + 19 * 8 * 32 + 32);
  EXPECT_EQ(Save("NEW", {1}), "72, DISK FULL,00,00\r");
}

TEST_F(MalformedImageTest, MapErrorsAreReported) {
  D64Builder builder = Sample();
  for (int t = 1; t <= 35; ++t) builder.Bam()[4 * t + 1] = builder.Bam()[4 * t + 2] = builder.Bam()[4 * t + 3] = 0;
  MountImage(builder);
  EXPECT_EQ(Save("NEW", {1}), "71, DIR ERROR,00,00\r");
}

TEST_F(MalformedImageTest, ShortAndMislabelledX64FilesAreHandled) {
  auto x64 = [&](const std::string& name, uint8_t tracks, size_t size) {
    Bytes file = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, tracks};
    file.resize(size, 0x5A);
    const std::string path = dir->Path(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
    return path;
  };
  for (uint8_t tracks : {0, 34, 41, 255}) {
    Mount(x64("bad" + std::to_string(tracks) + ".x64", tracks, 64 + 174848));
    ASSERT_NE(bus->drives[0], nullptr);
    EXPECT_FALSE(bus->drives[0]->ready) << int(tracks);
  }
  // Only the header and a few blocks: reads past the end fail, and writes
  // there are refused rather than growing the file.
  const std::string path = x64("short.x64", 35, 64 + 3 * 256 + 100);
  Mount(path);
  ASSERT_TRUE(Drive().ready);
  EXPECT_TRUE(Load("$").empty());
  EXPECT_EQ(Status(), "22, READ ERROR,18,01\r");
  Open(2, "#");
  EXPECT_EQ(Command("U1 2 0 1 2"), "00, OK,00,00\r");
  EXPECT_EQ(Command("U1 2 0 1 3"), "22, READ ERROR,01,03\r");
  EXPECT_EQ(Command("U2 2 0 1 1"), "00, OK,00,00\r");
  EXPECT_EQ(Command("U2 2 0 1 3"), "25, WRITE ERROR,01,03\r");
  // The format fails at the first block it cannot write; reading the new
  // map back then reports the block that is missing.
  EXPECT_EQ(Command("N:X,YZ"), "22, READ ERROR,18,00\r");
  Exercise();
  bus.reset();
  EXPECT_EQ(ReadImage(path).size(), 64u + 3 * 256 + 100);
}

}  // namespace
}  // namespace kolvo::test
