#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "drives/archive_formats.h"
#include "drives/emulated_drive.h"

namespace kolvo {

// The files of a T64 tape archive, a LYNX archive or a P00 file, presented
// as a read-only disk: a directory listing, files opened by name with the
// usual wildcards, and DOS errors for everything that would write.
class ArchiveDrive : public EmulatedDrive {
 public:
  static constexpr int kDataChannels = 15;  // 0-14; 15 is the command channel

  ArchiveDrive(SerialBus& owner, const char* path);
  ~ArchiveDrive() override;

  uint8_t Open(int channel, const uint8_t* name, int length) override;
  uint8_t Close(int channel) override;
  uint8_t Read(int channel, uint8_t& byte) override;
  uint8_t Write(int channel, uint8_t byte, bool eoi) override;
  void Reset() override;

  void CopyFiles(const uint8_t* newName, int newLength, const uint8_t* sources, int sourcesLength) override;
  void RenameFile(const uint8_t* newName, int newLength, const uint8_t* oldName, int oldLength) override;
  void ScratchFiles(const uint8_t* patterns, int length) override;
  void InitializeDisk() override;
  void NewDisk(const uint8_t* name, int length, const uint8_t* id, int idLength) override;
  void ValidateDisk() override;

  bool OpenArchive(const char* path);
  // Index of the first entry whose name matches, or -1.
  int FindArchiveFile(const uint8_t* pattern, int length) const;
  void BuildListing(int channel, const uint8_t* pattern, int length);

  // The archive's names have no 16-byte padding: "*" ends a match, "?"
  // matches any byte and also the end of the name, and the name must end
  // where the pattern does.
  static bool MatchArchiveName(const uint8_t* pattern, int length, const ArchiveEntry& entry);

  ArchiveKind kind = ArchiveKind::None;
  std::vector<ArchiveEntry> fileList;
  uint8_t dirTitle[17] = {};
  // Why the archive was refused; empty once it is open.
  std::string problem;

 private:
  void CloseDataChannels();

  // The whole archive, read once at construction.
  std::vector<uint8_t> archive;
  bool archiveOpen = false;
  // What each channel delivers: a file's bytes or the listing; empty when
  // nothing is open.
  std::vector<uint8_t> channelData[kDataChannels];
  size_t channelPosition[kDataChannels] = {};
};

}  // namespace kolvo
