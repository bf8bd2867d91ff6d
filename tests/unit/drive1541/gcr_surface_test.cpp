/*
 * Drives GcrSurface with real image files in a temporary directory and looks at the result from
 * both sides: the encoded track buffer in memory and the bytes left in the file. Image builds a
 * disk whose sectors can be recognised, the fixture writes it out, and DecodeSector turns a piece
 * of the buffer back into plain bytes for comparison. Write and format jobs reach the surface
 * through the fixture's drive RAM, so a test has to fill in the job before it calls WriteSector or
 * FormatTrack.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drive1541/gcr.h"
#include "drive1541/gcr_surface.h"
#include "settings/settings.h"

namespace kolvo {
namespace {

// Tracks lie this far apart in the buffer however many sectors they hold, so track t starts at (t
// - 1) * kTrackSize.
constexpr int kTrackSize = GcrSurface::kTrackSize;

// Each sector's bytes name it: track, sector, then a running pattern.
std::vector<uint8_t> Image(int tracks, size_t extra = 0) {
  // The extra bytes stay zero behind the last sector; 683 of them make one per sector of a
  // 35-track disk.
  std::vector<uint8_t> image(GcrSurface::ImageBytes(tracks) + extra, 0);
  for (int track = 1; track <= tracks; ++track) {
    for (int sector = 0; sector < GcrSurface::SectorsPerTrack(track); ++sector) {
      uint8_t* block = &image[(GcrSurface::FirstSector(track) + sector) * 256];
      for (int i = 0; i < 256; ++i) block[i] = static_cast<uint8_t>(i + track * 7 + sector);
      block[0] = static_cast<uint8_t>(track);
      block[1] = static_cast<uint8_t>(sector);
    }
  }
  // The disk ID goes in after the loop, which would otherwise overwrite it with the pattern.
  // Encoded headers carry it second character first, 'Z' then 'Q'.
  uint8_t* bam = &image[GcrSurface::FirstSector(18) * 256];
  bam[0xA2] = 'Q';
  bam[0xA3] = 'Z';
  return image;
}

// The data of the sector encoded at `offset` of the buffer, and its header.
struct Decoded {
  // Mark $08, checksum, sector, track, the two ID characters in reverse order, and two filler
  // bytes.
  uint8_t header[8];
  // Mark $07, 256 data bytes, their checksum and two zeros: 260 bytes, or 65 groups of four. Data
  // byte i is therefore at block[i + 1].
  uint8_t block[260];
};
// Offsets follow the encoded layout: a sync byte at 0, ten header bytes from 1, a gap, a second
// sync byte at 20, and 65 groups of five from 21 to 345.
Decoded DecodeSector(const uint8_t* sector) {
  Decoded decoded{};
  gcr::Decode(sector + 1, decoded.header);
  gcr::Decode(sector + 6, decoded.header + 4);
  for (int group = 0; group < 65; ++group) gcr::Decode(sector + 21 + group * 5, decoded.block + group * 4);
  return decoded;
}

// Every test gets its own fixture object, hence a new directory and zeroed RAM. Surfaces are
// locals of the tests and go away before the RAM they were built on.
class GcrSurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A surface reads CurrentSettings when it is constructed, so settings left by another test
    // could decide which disk it starts with.
    CurrentSettings = Settings();
    char pattern[] = "/tmp/kolvo-gcr-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override {
    std::system(("chmod -R u+w " + directory + "; rm -rf " + directory).c_str());
    CurrentSettings = Settings();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = directory + "/" + name;
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before a caller opens the path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::vector<uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Sets a write job for the trap: track, sector, buffer address.
  void SetWriteJob(int track, int sector, int buffer) {
    ram[0x18] = static_cast<uint8_t>(track);
    ram[0x19] = static_cast<uint8_t>(sector);
    // The address is stored low byte first: $0700 puts $00 in $30 and $07 in $31.
    ram[0x30] = static_cast<uint8_t>(buffer);
    ram[0x31] = static_cast<uint8_t>(buffer >> 8);
  }

  std::string directory;
  uint8_t ram[0x800] = {};
};

TEST_F(GcrSurfaceTest, EveryKindOfImageIsEncodedTrackAfterTrack) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int tracks;
  };
  // An X64 file is a 64-byte header followed by the same sectors as a D64, so the signature must
  // shift every sector read by 64 bytes.
  std::vector<uint8_t> x64(64, 0);
  const uint8_t signature[] = {0x43, 0x15, 0x41, 0x64, 0x01, 0x02};
  std::memcpy(x64.data(), signature, sizeof signature);
  const std::vector<uint8_t> sectors = Image(35);
  x64.insert(x64.end(), sectors.begin(), sectors.end());
  const Case cases[] = {
      {"plain.d64", Image(35), 35},
      {"errors.d64", Image(35, 683), 35},
      {"x64.x64", x64, 35},
      {"forty.d64", Image(40), 40},
      {"fortytwo.d64", Image(42), 42},
  };
  for (const Case& test : cases) {
    GcrSurface surface(ram);
    ASSERT_TRUE(surface.OpenImage(Write(test.name, test.bytes))) << test.name << ": " << surface.MountProblem();
    EXPECT_EQ(surface.ImageTracks(), test.tracks) << test.name;
    // Tracks 1, 18 and 35 have 21, 19 and 17 sectors. Checking the last sector of each catches a
    // wrong sector count as well as a wrong start.
    for (const int track : {1, 18, 35, test.tracks}) {
      const int sector = GcrSurface::SectorsPerTrack(track) - 1;
      const uint8_t* encoded = surface.Buffer() + (track - 1) * kTrackSize + sector * gcr::kSectorSize;
      ASSERT_EQ(encoded[0], 0xFF) << test.name << " track " << track;
      const Decoded decoded = DecodeSector(encoded);
      EXPECT_EQ(decoded.header[0], 0x08);
      EXPECT_EQ(decoded.header[1], sector ^ track ^ 'Z' ^ 'Q');
      EXPECT_EQ(decoded.header[2], sector);
      EXPECT_EQ(decoded.header[3], track);
      EXPECT_EQ(decoded.header[4], 'Z');
      EXPECT_EQ(decoded.header[5], 'Q');
      EXPECT_EQ(decoded.block[0], 0x07);
      EXPECT_EQ(decoded.block[1], track) << test.name;
      EXPECT_EQ(decoded.block[2], sector) << test.name;
    }
    // Beyond the image the disk is blank: no sync mark anywhere.
    if (test.tracks < GcrSurface::kTracks) {
      const uint8_t* beyond = surface.Buffer() + test.tracks * kTrackSize;
      // $55 is 01010101, which never has two 1 bits in a row, while a sync mark is a long run of
      // them.
      for (int i = 0; i < kTrackSize; ++i) ASSERT_EQ(beyond[i], 0x55) << test.name;
    }
  }
}

TEST_F(GcrSurfaceTest, FilesThatAreNoImageLeaveTheDriveWithoutADisk) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* problem;
  };
  // Long enough for a plain 35-track image, but with the signature the first 64 bytes count as
  // header and the sectors come up 64 bytes short.
  std::vector<uint8_t> shortX64(GcrSurface::ImageBytes(35), 0);
  const uint8_t signature[] = {0x43, 0x15, 0x41, 0x64};
  std::memcpy(shortX64.data(), signature, sizeof signature);
  const Case cases[] = {
      {"empty.d64", {}, "too short"},
      {"short.d64", std::vector<uint8_t>(GcrSurface::ImageBytes(35) - 1), "too short"},
      // An X64 header pushes the last sector past the end of the file.
      {"short.x64", shortX64, "too short"},
  };
  for (const Case& test : cases) {
    GcrSurface surface(ram);
    const std::string path = Write(test.name, test.bytes);
    EXPECT_FALSE(surface.OpenImage(path)) << test.name;
    EXPECT_FALSE(surface.HasImage());
    EXPECT_NE(surface.MountProblem().find(path), std::string::npos) << surface.MountProblem();
    EXPECT_NE(surface.MountProblem().find(test.problem), std::string::npos) << surface.MountProblem();
    for (int i = 0; i < GcrSurface::kBufferSize; i += 997) ASSERT_EQ(surface.Buffer()[i], 0x55);
  }
  GcrSurface surface(ram);
  EXPECT_FALSE(surface.OpenImage(directory + "/missing.d64"));
  EXPECT_FALSE(surface.OpenImage(directory));
}

TEST_F(GcrSurfaceTest, HeadStepsOverHalfTracksWithinTheStops) {
  GcrSurface surface(ram);
  ASSERT_TRUE(surface.OpenImage(Write("disk.d64", Image(35))));
  // From the outer stop, in to track 18 and onto its odd half-track.
  while (surface.HalfTrack() > GcrSurface::kMinHalfTrack) surface.StepHeadOut();
  // One step more at the stop must leave the head where it is.
  surface.StepHeadOut();
  EXPECT_EQ(surface.HalfTrack(), 2);
  while (surface.HalfTrack() < 36) surface.StepHeadIn();
  // Moves the head off the track's start, so that the check after the step can tell a reset from
  // an offset carried over.
  for (int i = 0; i < 100; ++i) surface.AdvanceHead();
  surface.StepHeadIn();
  EXPECT_EQ(surface.HalfTrack(), 37);
  EXPECT_EQ(surface.HeadOffset(), 17 * kTrackSize) << "the odd half-track reads track 18 from its start";
  // Track 18 wraps after its 19 sectors.
  for (int i = 0; i < 19 * gcr::kSectorSize; ++i) surface.AdvanceHead();
  EXPECT_EQ(surface.HeadOffset(), 17 * kTrackSize);
  while (surface.HalfTrack() < GcrSurface::kMaxHalfTrack) surface.StepHeadIn();
  surface.StepHeadIn();
  EXPECT_EQ(surface.HalfTrack(), 84);
}

TEST_F(GcrSurfaceTest, WriteJobWritesTheSectorInPlaceAndEncodesIt) {
  const std::string path = Write("disk.d64", Image(35));
  GcrSurface surface(ram);
  ASSERT_TRUE(surface.OpenImage(path));
  for (int i = 0; i < 256; ++i) ram[0x0700 + i] = static_cast<uint8_t>(0xA0 ^ i);
  // $0700 is the last address that works: 256 bytes from there end exactly at $0800, the size of
  // the RAM.
  SetWriteJob(20, 3, 0x0700);
  surface.WriteSector();
  std::vector<uint8_t> bytes = Read(path);
  // Tracks 1 to 19 hold 17 * 21 + 2 * 19 = 395 sectors, so this is sector 398 of the file, at byte
  // 101888.
  const size_t offset = (GcrSurface::FirstSector(20) + 3) * 256;
  for (int i = 0; i < 256; ++i) ASSERT_EQ(bytes[offset + i], 0xA0 ^ i);
  const Decoded decoded = DecodeSector(surface.Buffer() + 19 * kTrackSize + 3 * gcr::kSectorSize);
  EXPECT_EQ(decoded.block[1], 0xA0);
  EXPECT_EQ(decoded.block[256], 0xA0 ^ 255);

  // A buffer that would reach past the drive's RAM, or a sector off the
  // track, is not written.
  const std::vector<uint8_t> before = Read(path);
  // In turn: a buffer ending one byte past the RAM, sector 19 on a track numbered 0 to 18, and
  // tracks 0 and 36 on either side of a 35-track image.
  const int jobs[][3] = {{20, 3, 0x0701}, {20, 19, 0x0700}, {0, 0, 0x0700}, {36, 0, 0x0700}};
  for (const auto& job : jobs) {
    SetWriteJob(job[0], job[1], job[2]);
    surface.WriteSector();
  }
  EXPECT_EQ(Read(path), before);
}

TEST_F(GcrSurfaceTest, ReadOnlyImageIsWriteProtectedAndStaysAsItWas) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes to read-only files";
  const std::string path = Write("locked.d64", Image(35));
  chmod(path.c_str(), 0444);
  GcrSurface surface(ram);
  ASSERT_TRUE(surface.OpenImage(path));
  EXPECT_TRUE(surface.writeProtected);
  std::memset(ram + 0x0300, 0xEE, 256);
  SetWriteJob(1, 0, 0x0300);
  surface.WriteSector();
  EXPECT_EQ(Read(path), Image(35));
  // Track 1, sector 0 opens the buffer, and its first data byte is the track number; a write that
  // got through would show $EE.
  EXPECT_EQ(DecodeSector(surface.Buffer()).block[1], 1) << "the old data stays on the disk";
}

TEST_F(GcrSurfaceTest, FormatJobWritesEmptySectorsWithTheNewId) {
  const std::string path = Write("disk.d64", Image(35));
  GcrSurface surface(ram);
  ASSERT_TRUE(surface.OpenImage(path));
  ram[0x3D] = 0;
  // $12 and $13 hold the new ID in reading order and $51 the track to format; the headers below
  // show the ID reversed.
  ram[0x12] = 'N';
  ram[0x13] = 'W';
  for (const int track : {0, 36, 255}) {
    ram[0x51] = static_cast<uint8_t>(track);
    surface.FormatTrack();
  }
  EXPECT_EQ(Read(path), Image(35)) << "no format outside the disk";

  ram[0x51] = 1;
  surface.FormatTrack();
  const std::vector<uint8_t> bytes = Read(path);
  for (int sector = 0; sector < 21; ++sector) {
    // Track 1 starts the file, so the sector number alone gives the offset.
    const uint8_t* block = &bytes[sector * 256];
    ASSERT_EQ(block[0], 0x4B);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(block[i], 0x01);
    const Decoded decoded = DecodeSector(surface.Buffer() + sector * gcr::kSectorSize);
    EXPECT_EQ(decoded.header[4], 'W');
    EXPECT_EQ(decoded.header[5], 'N');
    EXPECT_EQ(decoded.block[1], 0x4B);
  }
  const Decoded track2 = DecodeSector(surface.Buffer() + kTrackSize);
  EXPECT_EQ(track2.header[5], 'Q') << "other tracks keep the old ID";
}

TEST_F(GcrSurfaceTest, ChoosingAnotherDiskIsSeenAsADiskChange) {
  const std::string first = Write("first.d64", Image(35));
  const std::string second = Write("second.d64", Image(40));
  CurrentSettings.Emul1541Proc = true;
  // The path has to be set before the surface is constructed, because the constructor mounts the
  // disk named there.
  Settings::SetPath(CurrentSettings.DrivePath8, first);
  GcrSurface surface(ram);
  EXPECT_EQ(surface.ImageTracks(), 35);
  // Cleared by hand so that only a change made by the following ApplySettings calls can set it.
  surface.diskChanged = false;
  Settings next = CurrentSettings;
  surface.ApplySettings(next);
  EXPECT_FALSE(surface.diskChanged) << "the same disk";
  Settings::SetPath(next.DrivePath8, second);
  surface.ApplySettings(next);
  EXPECT_TRUE(surface.diskChanged);
  EXPECT_EQ(surface.ImageTracks(), 40);
  // The path still names the second disk; switching the drive emulation off is enough to take it
  // out.
  next.Emul1541Proc = false;
  surface.ApplySettings(next);
  EXPECT_FALSE(surface.HasImage());
}

TEST_F(GcrSurfaceTest, SnapshotHeadOutsideTheDiskIsCorrectedAndReported) {
  GcrSurface surface(ram);
  // Half-track 37 reads track 18, whose data starts at 17 * kTrackSize, so this head position is
  // valid and must come back unchanged.
  GcrSurfaceState good{37, 17 * kTrackSize + 100, true, true};
  EXPECT_TRUE(surface.SetState(good));
  EXPECT_EQ(surface.GetState(), good);

  struct Case {
    GcrSurfaceState state;
    int halfTrack;
    int head;
  };
  // The half-track is clamped to 2..84 first, then the head is checked against that track. With 85
  // it becomes 84, track 42, and the head at 41 * kTrackSize fits and stays; a head outside the
  // track's sectors goes to the track's start.
  const Case cases[] = {
      {{0, 0, false, false}, 2, 0},
      {{85, 41 * kTrackSize, false, false}, 84, 41 * kTrackSize},
      {{-1000000, 5, false, false}, 2, 5},
      {{36, 0, false, false}, 36, 17 * kTrackSize},                    // head on another track
      {{36, 17 * kTrackSize + 19 * 354, false, false}, 36, 17 * kTrackSize},  // past the track's sectors
      {{36, -5, false, false}, 36, 17 * kTrackSize},
  };
  for (const Case& test : cases) {
    EXPECT_FALSE(surface.SetState(test.state));
    EXPECT_EQ(surface.HalfTrack(), test.halfTrack);
    EXPECT_EQ(surface.HeadOffset(), test.head);
  }
}

}  // namespace
}  // namespace kolvo
