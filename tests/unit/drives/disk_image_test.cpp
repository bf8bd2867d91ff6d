// The image file on its own, as both drives use it: geometry, refusals that
// name the file, blocks read and written in place, error bytes.
#include "drives/disk_image.h"

#include <sys/stat.h>

#include <fstream>

#include "drive_test_support.h"

namespace kolvo::test {
namespace {

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the image can be opened as soon as this returns.
void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

TEST(DiskImageGeometry, ZonesAndBlockNumbers) {
  // A zone's first block follows from the tracks before it: 17 tracks of 21 sectors put 18/0 at
  // block 357, 7 tracks of 19 put 25/0 at 490, and 6 of 18 put 31/0 at 598. Both ends of each zone
  // are listed, so a boundary that is off by one track shows up.
  struct Case {
    int track, sectors, firstBlock;
  } cases[] = {{1, 21, 0},    {17, 21, 336}, {18, 19, 357}, {24, 19, 471}, {25, 18, 490},
               {30, 18, 580}, {31, 17, 598}, {35, 17, 666}, {36, 17, 683}, {40, 17, 751}};
  for (const Case& c : cases) {
    EXPECT_EQ(DiskImage::SectorsPerTrack(c.track), c.sectors) << c.track;
    EXPECT_EQ(DiskImage::FirstBlock(c.track), c.firstBlock) << c.track;
  }
  // Tracks outside 1 to 40 have no sectors.
  EXPECT_EQ(DiskImage::SectorsPerTrack(0), 0);
  EXPECT_EQ(DiskImage::SectorsPerTrack(41), 0);
  EXPECT_EQ(DiskImage::BlocksFor(35), 683);
  EXPECT_EQ(DiskImage::BlocksFor(40), 768);
}

TEST(DiskImageFile, RefusalsSayWhatIsWrong) {
  TempDir dir;
  Bytes x64 = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 34};
  // 64 header bytes plus the 683 blocks of 35 tracks: the size fits, so it must be the track count
  // in header byte 7 that causes the refusal. The odd.d64 file is one byte longer than the same
  // 683 blocks.
  x64.resize(64 + 174848);
  WriteFile(dir.Path("odd.d64"), Bytes(174849));
  WriteFile(dir.Path("tracks.x64"), x64);
  struct Case {
    std::string path;
    const char* problem;
  } cases[] = {
      {dir.Path("odd.d64"), "174849 bytes is not the size of a D64 image"},
      {dir.Path("tracks.x64"), "X64 image of 34 tracks"},
      {dir.Path("missing.d64"), "No such file"},
      {dir.path, "not a file"},
  };
  for (const Case& c : cases) {
    DiskImage image;
    std::string error;
    EXPECT_FALSE(image.Open(c.path, DiskImage::Access::ReadWrite, error)) << c.path;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
    EXPECT_FALSE(image.IsOpen());
  }
}

TEST(DiskImageFile, BlocksAreReadAndWrittenInPlace) {
  TempDir dir;
  for (const bool x64 : {false, true}) {
    D64Builder builder(40, false);
    // Track 36 starts at block 683, just past a 35-track image, so this byte shows that the extra
    // tracks are reached.
    builder.Block(36, 5)[7] = 0x36;
    Bytes file = builder.image;
    if (x64) {
      Bytes header = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02, 0x00, 40};
      header.resize(64, 0);
      file.insert(file.begin(), header.begin(), header.end());
    }
    const std::string path = dir.Path(x64 ? "disk.x64" : "disk.d64");
    WriteFile(path, file);

    DiskImage image;
    std::string error;
    ASSERT_TRUE(image.Open(path, DiskImage::Access::ReadWrite, error)) << error;
    EXPECT_EQ(image.Info().kind, x64 ? ImageX64 : PlainD64);
    EXPECT_EQ(image.NumTracks(), 40);
    EXPECT_EQ(image.TotalBlocks(), 768);
    EXPECT_FALSE(image.WriteProtected());
    uint8_t block[256];
    ASSERT_EQ(image.ReadSector(36, 5, block), ErrorOk);
    EXPECT_EQ(block[7], 0x36);
    EXPECT_EQ(image.ReadSector(41, 0, block), ErrorIllegalTrackSector);
    // Track 18 has sectors 0 to 18, so 19 is the first one out of range.
    EXPECT_EQ(image.ReadSector(18, 19, block), ErrorIllegalTrackSector);

    std::memset(block, 0xAB, sizeof block);
    ASSERT_EQ(image.WriteSector(18, 3, block), ErrorOk);
    image.Close();
    const Bytes after = ReadFile(path);
    ASSERT_EQ(after.size(), file.size());
    // 18/3 is block 357 + 3 = 360, so the written range starts at byte 92160, or at 92224 behind
    // the X64 header. Bytes outside it must match the original file, header included.
    const size_t at = (x64 ? 64 : 0) + D64Builder::Offset(18, 3);
    for (size_t i = 0; i < after.size(); ++i) {
      ASSERT_EQ(after[i], i >= at && i < at + 256 ? 0xAB : file[i]) << i;
    }
  }
}

TEST(DiskImageFile, ErrorBytesGiveTheirMessagesAndKeepTheData) {
  TempDir dir;
  D64Builder builder(35, true);
  builder.Block(3, 3)[0] = 0x77;
  builder.ErrorByte(3, 3) = 0x05;
  builder.ErrorByte(3, 4) = 0x0F;
  builder.Save(dir.Path("errors.d64"));
  DiskImage image;
  std::string error;
  ASSERT_TRUE(image.Open(dir.Path("errors.d64"), DiskImage::Access::ReadOnly, error)) << error;
  EXPECT_TRUE(image.WriteProtected());
  EXPECT_TRUE(image.Info().hasErrorInfo);
  EXPECT_EQ(image.ErrorByte(3, 3), 0x05);
  // 3/5 was left alone and still has the 1 that the builder fills in.
  EXPECT_EQ(image.ErrorByte(3, 5), 1);
  uint8_t block[256];
  // The error comes back together with the block: the buffer must still receive the stored 0x77.
  EXPECT_EQ(image.ReadSector(3, 3, block), ErrorRead23);
  EXPECT_EQ(block[0], 0x77);
  EXPECT_EQ(image.ReadSector(3, 4, block), ErrorDriveNotReady);
  // Opened for reading only: nothing is written.
  EXPECT_EQ(image.WriteSector(1, 0, block), ErrorWrite25);
  EXPECT_EQ(ReadFile(dir.Path("errors.d64")), builder.image);
}

}  // namespace
}  // namespace kolvo::test
