/*
 * Builds D64 images in memory, saves them to a temporary folder and talks to the emulated drives
 * over a serial bus as a computer would. A test formats a builder, adds files and mounts the
 * result; the fixture then turns opens, reads, writes and closes into bus commands. The builder
 * keeps a cursor for the next free block and the next directory entry, so files land in the order
 * they are added. Formatting comes first, because it wipes the availability map and the first
 * directory block. The drives find their images through the global settings, which the fixture
 * replaces for the length of a test.
 */
#include "drive_test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace kolvo::test {

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
std::string ToText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string Hex(const Bytes& bytes) {
  std::string out;
  // Room for a space, two digits and the terminator; {0x0A, 0xFF} becomes "0A FF".
  char buffer[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buffer, sizeof(buffer), i ? " %02X" : "%02X", bytes[i]);
    out += buffer;
  }
  return out;
}

// ---------------------------------------------------------------------------

D64Builder::D64Builder(int trackCount, bool withErrorBytes) : tracks(trackCount), errorBytes(withErrorBytes) {
  // The offset of the track after the last one is the size of the data: 683 blocks or 174848 bytes
  // for 35 tracks. Error bytes, one per block, follow it and start out as 1.
  const long blocks = Offset(tracks + 1, 0) / 256;
  image.assign(blocks * 256 + (errorBytes ? blocks : 0), 0);
  if (errorBytes) std::fill(image.begin() + blocks * 256, image.end(), 1);
}

int D64Builder::Sectors(int track) { return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17; }

// Example: 18/3 has 17 * 21 = 357 blocks before its track, so it starts at 360 * 256 = 92160.
long D64Builder::Offset(int track, int sector) {
  long block = 0;
  for (int t = 1; t < track; ++t) block += Sectors(t);
  return (block + sector) * 256;
}

void D64Builder::Format(const std::string& name, const std::string& id) {
  uint8_t* bam = Bam();
  std::fill(bam, bam + 256, 0);
  bam[0] = 18;
  bam[1] = 1;
  bam[2] = 0x41;
  // Four bytes per track: the free count, then a bitmap with sector 0 in the lowest bit. Track 35
  // ends at byte 0x8F, right before the disk name, so higher tracks get no entry here.
  for (int t = 1; t <= 35; ++t) {
    const int n = Sectors(t);
    bam[4 * t] = static_cast<uint8_t>(n);
    for (int s = 0; s < n; ++s) bam[4 * t + 1 + s / 8] |= static_cast<uint8_t>(1 << (s % 8));
  }
  std::fill(bam + 0x90, bam + 0xAB, 0xA0);
  for (size_t i = 0; i < name.size() && i < 16; ++i) bam[0x90 + i] = static_cast<uint8_t>(name[i]);
  bam[0xA2] = static_cast<uint8_t>(id.size() > 0 ? id[0] : ' ');
  bam[0xA3] = static_cast<uint8_t>(id.size() > 1 ? id[1] : ' ');
  bam[0xA5] = '2';
  bam[0xA6] = 'A';
  // Needs the counts and bits set above, since MarkUsed skips a sector whose bit is already clear.
  MarkUsed(18, 0);
  MarkUsed(18, 1);
  uint8_t* dir = Block(18, 1);
  std::fill(dir, dir + 256, 0);
  // A next track of 0 ends the directory chain.
  dir[1] = 0xFF;
}

void D64Builder::MarkUsed(int track, int sector) {
  uint8_t* bam = Bam();
  const uint8_t bit = static_cast<uint8_t>(1 << (sector % 8));
  // Returning on a clear bit keeps the free count right when a sector is marked twice. On an
  // unformatted image the bits are all clear, so nothing changes.
  if (track > 35 || !(bam[4 * track + 1 + sector / 8] & bit)) return;
  bam[4 * track + 1 + sector / 8] &= static_cast<uint8_t>(~bit);
  --bam[4 * track];
}

uint8_t& D64Builder::ErrorByte(int track, int sector) {
  // Dividing the byte offset by 256 gives the block number, which indexes the table behind the
  // data. The image must have been built with error bytes.
  return image[Offset(tracks + 1, 0) + Offset(track, sector) / 256];
}

int D64Builder::BlocksFree() {
  int free = 0;
  for (int t = 1; t <= 35; ++t) {
    // The directory track is left out, so a freshly formatted disk has 683 - 19 = 664 blocks free.
    if (t != 18) free += Bam()[4 * t];
  }
  return free;
}

uint8_t* D64Builder::Entry(int index) {
  const int dirSector = 1 + index / 8;
  // A directory block holds eight entries of 32 bytes. Index 8 is the first in 18/2, so 18/1 gets
  // linked to it; going up in order keeps the chain unbroken. Repeating the call is harmless, as
  // an existing link in the new block is kept.
  if (index % 8 == 0 && index > 0) {
    uint8_t* previous = Block(18, dirSector - 1);
    previous[0] = 18;
    previous[1] = static_cast<uint8_t>(dirSector);
    uint8_t* block = Block(18, dirSector);
    if (block[1] == 0) block[1] = 0xFF;
    MarkUsed(18, dirSector);
  }
  return Block(18, dirSector) + 32 * (index % 8);
}

std::pair<int, int> D64Builder::AddFile(const std::string& name, uint8_t typeByte, const Bytes& data, int blocks) {
  // A block carries 254 data bytes after its two link bytes, so 255 bytes take two blocks. An
  // empty file still takes one.
  const size_t count = data.empty() ? 1 : (data.size() + 253) / 254;
  std::pair<int, int> first{0, 0};
  int previousTrack = 0, previousSector = 0;
  for (size_t b = 0; b < count; ++b) {
    if (nextSector >= Sectors(nextTrack)) {
      ++nextTrack;
      nextSector = 0;
    }
    if (nextTrack == 18) ++nextTrack;
    const int t = nextTrack, s = nextSector++;
    MarkUsed(t, s);
    if (b == 0) first = {t, s};
    // Replaces the end marker that the previous round left in its block.
    if (b > 0) {
      Block(previousTrack, previousSector)[0] = static_cast<uint8_t>(t);
      Block(previousTrack, previousSector)[1] = static_cast<uint8_t>(s);
    }
    uint8_t* block = Block(t, s);
    const size_t start = b * 254;
    const size_t length = std::min<size_t>(254, data.size() - std::min(start, data.size()));
    std::copy(data.begin() + start, data.begin() + start + length, block + 2);
    block[0] = 0;
    // In the last block this is the index of the last used byte: 300 bytes fill one block and
    // leave 46 in the second, which gets 47.
    block[1] = static_cast<uint8_t>(length + 1);
    previousTrack = t;
    previousSector = s;
  }
  uint8_t* entry = Entry(entries++);
  entry[2] = typeByte;
  entry[3] = static_cast<uint8_t>(first.first);
  entry[4] = static_cast<uint8_t>(first.second);
  std::fill(entry + 5, entry + 21, 0xA0);
  for (size_t i = 0; i < name.size() && i < 16; ++i) entry[5 + i] = static_cast<uint8_t>(name[i]);
  const int written = blocks >= 0 ? blocks : static_cast<int>(count);
  entry[30] = static_cast<uint8_t>(written & 0xFF);
  entry[31] = static_cast<uint8_t>(written >> 8);
  return first;
}

void D64Builder::Save(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
}

// ---------------------------------------------------------------------------

TempDir::TempDir() {
  char pattern[] = "/tmp/kolvo-drives-XXXXXX";
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable array.
  const char* made = mkdtemp(pattern);
  path = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The shared fallback folder must not be deleted. The error_code overload keeps a failed removal
  // from throwing out of the destructor.
  if (path != "/tmp") std::filesystem::remove_all(path, ignored);
}

// ---------------------------------------------------------------------------

void DriveBusTest::SetUp() {
  savedSettings = CurrentSettings;
  CurrentSettings = Settings();
  machine = std::make_unique<Machine>();
  dir = std::make_unique<TempDir>();
}

void DriveBusTest::TearDown() {
  // The bus was built on the machine's front end and drive ROM, so it goes first; the folder goes
  // once the drives are gone.
  bus.reset();
  machine.reset();
  dir.reset();
  CurrentSettings = savedSettings;
}

void DriveBusTest::Mount(const std::string& path8, const std::string& path9, const std::string& path10,
                         const std::string& path11) {
  bus.reset();
  Settings::SetPath(CurrentSettings.DrivePath8, path8);
  Settings::SetPath(CurrentSettings.DrivePath9, path9);
  Settings::SetPath(CurrentSettings.DrivePath10, path10);
  Settings::SetPath(CurrentSettings.DrivePath11, path11);
  // The paths reach the new bus through CurrentSettings, so they must be set before this.
  bus = std::make_unique<SerialBus>(*machine->frontEnd, machine->driveRom.get());
}

std::string DriveBusTest::MountImage(const D64Builder& builder, const std::string& name) {
  const std::string path = dir->Path(name);
  builder.Save(path);
  Mount(path);
  return path;
}

DiskImageDrive& DriveBusTest::Drive(int slot) {
  EXPECT_NE(bus->drives[slot], nullptr);
  return static_cast<DiskImageDrive&>(*bus->drives[slot]);
}

uint8_t DriveBusTest::Open(int channel, const std::string& name, int device) {
  return OpenBytes(channel, ToBytes(name), device);
}

uint8_t DriveBusTest::OpenBytes(int channel, const Bytes& name, int device) {
  uint8_t status = bus->SendCommand(static_cast<uint8_t>(0x20 | device));
  status |= bus->SendSecondary(static_cast<uint8_t>(0xF0 | channel));
  // Statuses are ORed so that a failure at any step stays visible after later ones succeed.
  for (size_t i = 0; i < name.size(); ++i) status |= bus->SendData(name[i], i + 1 == name.size());
  status |= bus->SendCommand(0x3F);
  return status;
}

Bytes DriveBusTest::ReadChannel(int channel, uint8_t* status, int device, size_t limit) {
  Bytes out;
  uint8_t last = bus->SendCommand(static_cast<uint8_t>(0x40 | device));
  last |= bus->SendSecondary(static_cast<uint8_t>(0x60 | channel));
  // A byte that arrives with end of file is kept, one with any other status is dropped. If the
  // limit ends the loop, the status is still StatusOk.
  while (last == StatusOk && out.size() < limit) {
    uint8_t byte = 0;
    last = bus->ReceiveData(byte);
    if (last == StatusOk || last == StatusEndOfFile) out.push_back(byte);
  }
  // This result is ignored so that the caller gets the status of the last byte.
  bus->SendCommand(0x5F);
  if (status != nullptr) *status = last;
  return out;
}

uint8_t DriveBusTest::WriteChannel(int channel, const Bytes& data, int device) {
  uint8_t status = bus->SendCommand(static_cast<uint8_t>(0x20 | device));
  status |= bus->SendSecondary(static_cast<uint8_t>(0x60 | channel));
  for (size_t i = 0; i < data.size(); ++i) status |= bus->SendData(data[i], i + 1 == data.size());
  status |= bus->SendCommand(0x3F);
  return status;
}

uint8_t DriveBusTest::CloseChannel(int channel, int device) {
  uint8_t status = bus->SendCommand(static_cast<uint8_t>(0x20 | device));
  status |= bus->SendSecondary(static_cast<uint8_t>(0xE0 | channel));
  status |= bus->SendCommand(0x3F);
  return status;
}

std::string DriveBusTest::Status(int device) { return ToText(ReadChannel(15, nullptr, device, 512)); }

std::string DriveBusTest::Command(const std::string& text, int device) { return CommandBytes(ToBytes(text), device); }

std::string DriveBusTest::CommandBytes(const Bytes& text, int device) {
  WriteChannel(15, text, device);
  return Status(device);
}

std::string DriveBusTest::Save(const std::string& name, const Bytes& data) {
  Open(1, name);
  WriteChannel(1, data);
  // Closing comes before the status is read, so the reply covers the whole save; the bus statuses
  // are not returned.
  CloseChannel(1);
  return Status();
}

Bytes DriveBusTest::Load(const std::string& name, uint8_t* status) {
  Open(0, name);
  Bytes data = ReadChannel(0, status);
  CloseChannel(0);
  return data;
}

}  // namespace kolvo::test
