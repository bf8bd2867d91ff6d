#include "drives/dos_file_system.h"

#include <cstring>

#include "drives/emulated_drive.h"

namespace kolvo {

DosFileSystem::DosFileSystem(DiskImage& disk, uint8_t* bamCopy, EmulatedDrive& owner)
    : bam(bamCopy), image(disk), drive(owner), search(disk, kMaxDirectoryBlocks) {}

bool DosFileSystem::ReadSector(int track, int sector, uint8_t* buffer) {
  const int error = image.ReadSector(track, sector, buffer);
  if (error == ErrorOk) return true;
  drive.SetError(error, track, sector);
  return false;
}

bool DosFileSystem::WriteSector(int track, int sector, const uint8_t* buffer) {
  const int error = image.WriteSector(track, sector, buffer);
  if (error == ErrorOk) return true;
  drive.SetError(error, track, sector);
  return false;
}

// ---------------------------------------------------------------------------
// Availability map

void DosFileSystem::LoadBam() {
  ReadSector(kDirectoryTrack, 0, bam);
  bamDirty = false;
}

bool DosFileSystem::FlushBam() {
  const int error = WriteBam();
  if (error == ErrorOk) return true;
  drive.SetError(error, kDirectoryTrack, 0);
  return false;
}

int DosFileSystem::WriteBam() {
  if (!bamDirty) return ErrorOk;
  bamDirty = false;
  return image.WriteSector(kDirectoryTrack, 0, bam);
}

bool DosFileSystem::BlockIsFree(int track, int sector) const {
  if (track < 1 || track > kBamTracks || sector < 0 || sector >= DiskImage::SectorsPerTrack(track)) return false;
  return (bam[4 * track + 1 + sector / 8] & (1 << (sector & 7))) != 0;
}

int DosFileSystem::AllocateBlock(int track, int sector) {
  if (track < 1 || track > kBamTracks || sector < 0 || sector >= DiskImage::SectorsPerTrack(track)) {
    return ErrorIllegalTrackSector;
  }
  uint8_t& bits = bam[4 * track + 1 + sector / 8];
  const uint8_t mask = static_cast<uint8_t>(1 << (sector & 7));
  if ((bits & mask) == 0) return ErrorNoBlock;
  bits &= static_cast<uint8_t>(~mask);
  --bam[4 * track];
  bamDirty = true;
  return ErrorOk;
}

int DosFileSystem::FreeBlock(int track, int sector) {
  if (track < 1 || track > kBamTracks || sector < 0 || sector >= DiskImage::SectorsPerTrack(track)) {
    return ErrorIllegalTrackSector;
  }
  uint8_t& bits = bam[4 * track + 1 + sector / 8];
  const uint8_t mask = static_cast<uint8_t>(1 << (sector & 7));
  if ((bits & mask) != 0) return ErrorOk;
  bits |= mask;
  ++bam[4 * track];
  bamDirty = true;
  return ErrorOk;
}

bool DosFileSystem::AllocateNextBlock(int& track, int& sector, int interleave) {
  bool wrapped = false;
  int t = track;
  for (;;) {
    // Tracks 36-40 have no map entry and are never allocated.
    if (t >= 1 && t <= kBamTracks && bam[4 * t] != 0) break;
    if (t == kDirectoryTrack) {
      track = sector = 0;
      drive.SetError(ErrorDiskFull, 0, 0);
      return false;
    }
    if (t < kDirectoryTrack) {
      if (--t < 1) {
        if (wrapped) {
          track = sector = 0;
          drive.SetError(ErrorDiskFull, 0, 0);
          return false;
        }
        t = kDirectoryTrack + 1;
        sector = 0;
        wrapped = true;
      }
    } else {
      if (++t > kBamTracks) {
        if (wrapped) {
          track = sector = 0;
          drive.SetError(ErrorDiskFull, 0, 0);
          return false;
        }
        t = kDirectoryTrack - 1;
        sector = 0;
        wrapped = true;
      }
    }
  }

  const int sectors = DiskImage::SectorsPerTrack(t);
  int s = sector + interleave;
  if (s >= sectors) {
    s -= sectors;
    if (s != 0) --s;
  }
  // A sector carried over from a longer track can still lie past the end.
  if (s < 0 || s >= sectors) s = ((s % sectors) + sectors) % sectors;

  // From the interleaved sector to the end of the track, then from sector 0.
  for (int pass = 0; pass < 2; ++pass) {
    for (int candidate = pass == 0 ? s : 0; candidate < sectors; ++candidate) {
      if (BlockIsFree(t, candidate)) {
        AllocateBlock(t, candidate);
        track = t;
        sector = candidate;
        return true;
      }
    }
  }
  track = sector = 0;
  drive.SetError(ErrorDirError, 0, 0);
  return false;
}

void DosFileSystem::InitBamEntries(uint8_t* map) {
  for (int t = 1; t <= kBamTracks; ++t) {
    const int sectors = DiskImage::SectorsPerTrack(t);
    map[4 * t] = static_cast<uint8_t>(sectors);
    map[4 * t + 1] = 0xFF;
    map[4 * t + 2] = 0xFF;
    map[4 * t + 3] = static_cast<uint8_t>((1 << (sectors - 16)) - 1);
  }
}

int DosFileSystem::BlocksFree() const {
  int free = 0;
  for (int t = 1; t <= kBamTracks; ++t) {
    if (t != kDirectoryTrack) free += bam[4 * t];
  }
  return free;
}

// A chain that loops back on itself would be followed for ever, freeing (or
// allocating) the same blocks again; no chain is longer than the image, so
// the walk stops there. It also stops at the first block the operation
// refuses (the end link, or a block already taken).
template <class Operation>
bool DosFileSystem::WalkChain(int track, int sector, Operation operation) {
  uint8_t block[256];
  for (int steps = 0; steps < image.TotalBlocks(); ++steps) {
    if (operation(track, sector) != ErrorOk) return true;
    if (!ReadSector(track, sector, block)) return false;
    track = block[0];
    sector = block[1];
  }
  return true;
}

bool DosFileSystem::AllocateChain(int track, int sector) {
  return WalkChain(track, sector, [this](int t, int s) { return AllocateBlock(t, s); });
}

bool DosFileSystem::FreeChain(int track, int sector) {
  return WalkChain(track, sector, [this](int t, int s) { return FreeBlock(t, s); });
}

// ---------------------------------------------------------------------------
// Directory

bool DosFileSystem::FindFile(const uint8_t* pattern, int length, int& dirTrack, int& dirSector, int& dirEntry,
                             bool first) {
  if (first) {
    search.Restart();
    searchEntry = 7;
  }
  for (;;) {
    if (++searchEntry > 7) {
      if (!search.Next(dirBuffer)) {
        if (search.Error() != ErrorOk) drive.SetError(search.Error(), search.Track(), search.Sector());
        return false;
      }
      searchEntry = 0;
    }
    const uint8_t* entry = dirBuffer + 32 * searchEntry;
    if (entry[2] != 0 && EmulatedDrive::MatchPattern(pattern, length, entry + 5) && (entry[30] | entry[31]) != 0) {
      dirTrack = search.Track();
      dirSector = search.Sector();
      dirEntry = searchEntry;
      return true;
    }
  }
}

bool DosFileSystem::FindFreeDirectoryEntry(int& dirTrack, int& dirSector, int& dirEntry) {
  DirectoryWalker walker(image, kMaxDirectoryBlocks);
  while (walker.Next(dirBuffer)) {
    for (int entry = 0; entry < 8; ++entry) {
      if (dirBuffer[32 * entry + 2] == 0) {
        dirTrack = walker.Track();
        dirSector = walker.Sector();
        dirEntry = entry;
        return true;
      }
    }
  }
  if (walker.Error() != ErrorOk) {
    drive.SetError(walker.Error(), walker.Track(), walker.Sector());
    return false;
  }
  // Searches look at no more than this many blocks, so a longer (or
  // looping) directory cannot take another entry.
  if (!walker.ReachedEnd() || walker.Blocks() >= kMaxDirectoryBlocks) {
    drive.SetError(ErrorDiskFull, 0, 0);
    return false;
  }

  const int track = walker.Track();
  const int sector = walker.Sector();
  int newTrack = track;
  int newSector = sector;
  if (!AllocateNextBlock(newTrack, newSector, kDirectoryInterleave)) return false;
  dirBuffer[0] = static_cast<uint8_t>(newTrack);
  dirBuffer[1] = static_cast<uint8_t>(newSector);
  if (!WriteSector(track, sector, dirBuffer)) return false;
  std::memset(dirBuffer, 0, sizeof(dirBuffer));
  dirBuffer[1] = 0xFF;
  if (!WriteSector(newTrack, newSector, dirBuffer)) return false;
  dirTrack = newTrack;
  dirSector = newSector;
  dirEntry = 0;
  return true;
}

// ---------------------------------------------------------------------------
// Format and validate

bool DosFileSystem::FormatImage(bool full, const uint8_t id[2], const uint8_t* name, int length) {
  uint8_t block[256];
  uint8_t newBam[256];
  if (full) {
    for (int t = 1; t <= kBamTracks; ++t) {
      std::memset(block, 0x01, sizeof(block));
      if (t >= 2) block[0] = 0x4B;
      for (int s = 0; s < DiskImage::SectorsPerTrack(t); ++s) {
        if (!WriteSector(t, s, block)) return false;
      }
    }
    image.ClearErrorBytes();
    std::memset(newBam, 0, sizeof(newBam));
  } else if (!ReadSector(kDirectoryTrack, 0, newBam)) {
    return false;
  }

  newBam[0] = kDirectoryTrack;
  newBam[1] = 1;
  newBam[2] = 0x41;
  InitBamEntries(newBam);
  newBam[4 * kDirectoryTrack] -= 2;
  newBam[4 * kDirectoryTrack + 1] &= static_cast<uint8_t>(~0x03);
  std::memset(newBam + 0x90, 0xA0, 0xAB - 0x90);
  std::memcpy(newBam + 0x90, name, length < 0 ? 0 : (length < 16 ? length : 16));
  newBam[0xA2] = id[0];
  newBam[0xA3] = id[1];
  newBam[0xA5] = '2';
  newBam[0xA6] = 'A';
  bool ok = WriteSector(kDirectoryTrack, 0, newBam);

  std::memset(block, 0, sizeof(block));
  block[1] = 0xFF;
  ok = WriteSector(kDirectoryTrack, 1, block) && ok;
  return ok;
}

// Rebuilds the map from what the directory reaches: the map block, the
// directory's chain from 18/1, and the chain (and side sectors) of every
// closed file, each followed link by link however it runs (over tracks 36-40,
// into another file, round a loop). Nothing changes until all of it has been
// followed: a chain that breaks off (a link off the disk, an unreadable
// block) ends the validate with that error and leaves the map, in memory and
// on the image, as it was, since the blocks past the break may still be
// another file's. Only then are unclosed files dropped and the new map taken.
bool DosFileSystem::Validate() {
  uint8_t newBam[256];
  std::memcpy(newBam, bam, sizeof newBam);
  InitBamEntries(newBam);
  uint8_t taken[DiskImage::kMaxBlocks / 8] = {};
  // True when the block was not taken yet.
  auto take = [&](int track, int sector) {
    const int number = DiskImage::FirstBlock(track) + sector;
    const uint8_t bit = static_cast<uint8_t>(1 << (number & 7));
    if (taken[number >> 3] & bit) return false;
    taken[number >> 3] |= bit;
    if (track <= kBamTracks) {
      newBam[4 * track + 1 + sector / 8] &= static_cast<uint8_t>(~(1 << (sector & 7)));
      --newBam[4 * track];
    }
    return true;
  };
  auto fail = [&](int error, int track, int sector) {
    drive.SetError(error, track, sector);
    return false;
  };
  uint8_t block[256];
  auto takeChain = [&](int track, int sector) {
    for (int steps = 0; track != 0 && steps < image.TotalBlocks(); ++steps) {
      if (!image.ValidBlock(track, sector)) return fail(ErrorIllegalTrackSector, track, sector);
      // Taken before: its chain on from there is taken too.
      if (!take(track, sector)) return true;
      const int error = image.ReadSector(track, sector, block);
      if (error != ErrorOk) return fail(error, track, sector);
      track = block[0];
      sector = block[1];
    }
    return true;
  };

  take(kDirectoryTrack, 0);
  // Every block the chain reaches, not only those a search looks at.
  DirectoryWalker walker(image, image.TotalBlocks(), DirectoryWalker::Repeats::Stop);
  uint8_t directory[256];
  bool unclosed = false;
  while (walker.Next(directory)) {
    take(walker.Track(), walker.Sector());
    for (int e = 0; e < 8; ++e) {
      const uint8_t* entry = directory + 32 * e;
      if (entry[2] == 0) continue;
      if ((entry[2] & 0x80) == 0) {
        unclosed = true;
        continue;
      }
      if (!takeChain(entry[3], entry[4])) return false;
      if (entry[21] != 0 && !takeChain(entry[21], entry[22])) return false;
    }
  }
  if (walker.Error() != ErrorOk) return fail(walker.Error(), walker.Track(), walker.Sector());

  if (unclosed) {
    DirectoryWalker again(image, image.TotalBlocks(), DirectoryWalker::Repeats::Stop);
    while (again.Next(directory)) {
      bool dropped = false;
      for (int e = 0; e < 8; ++e) {
        uint8_t& type = directory[32 * e + 2];
        if (type != 0 && (type & 0x80) == 0) {
          type = 0;
          dropped = true;
        }
      }
      if (dropped && !WriteSector(again.Track(), again.Sector(), directory)) return false;
    }
  }
  std::memcpy(bam, newBam, sizeof newBam);
  bamDirty = true;
  return true;
}

}  // namespace kolvo
