#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "drive1541/drive_state.h"

namespace kolvo {

struct Settings;

// The disk under the 1541's head, as the byte stream a real drive reads:
// the whole image is encoded at mount, track after track, and the head
// moves on one byte each time the drive processor takes one. The disk does
// not turn by itself, so a byte is always ready when the DOS asks for one.
//
// Writing does not go through the stream: the DOS's write-sector and
// format-track jobs are traps that write the sectors into the image file in
// place and encode them again from what the file then holds.
class GcrSurface {
 public:
  // The head reaches track 42 (scanner42 reads a disk formatted that far);
  // images hold 35, 40 or 42 tracks, and the tracks beyond stay blank.
  static constexpr int kTracks = 42;
  static constexpr int kTrackSize = 7434;  // the longest track: 21 sectors
  static constexpr int kBufferSize = kTracks * kTrackSize;
  static constexpr int kMinHalfTrack = 2;
  static constexpr int kMaxHalfTrack = 2 * kTracks;
  static constexpr int kX64HeaderSize = 64;

  // Sectors on a track of the 1541's four zones; 0 outside 1-42.
  static int SectorsPerTrack(int track);
  // Sectors before the track's first one in an image.
  static int FirstSector(int track);
  // Bytes of the sectors of an image with this many tracks.
  static long ImageBytes(int tracks) { return FirstSector(tracks + 1) * 256L; }

  // Opens DrivePath8 when the processor-level drive is on.
  explicit GcrSurface(uint8_t* driveRam);
  ~GcrSurface();
  GcrSurface(const GcrSurface&) = delete;
  GcrSurface& operator=(const GcrSurface&) = delete;

  // Called while CurrentSettings still holds the old record: the image is
  // closed when the drive is switched off, opened when it is switched on,
  // and swapped (the drive then sees a disk change) when DrivePath8 changes.
  void ApplySettings(const Settings& next);

  // Encodes the image at `path` onto the disk; the head stays where it is.
  // False, with the reason in MountProblem, when there is no usable image:
  // the disk is then blank (no sync marks), so the DOS reports read errors.
  bool OpenImage(const std::string& path);
  void CloseImage();
  bool HasImage() const { return imageFile >= 0; }
  // Why the last OpenImage found no disk ("" when it found one).
  const std::string& MountProblem() const { return mountProblem; }

  // The head, for VIA 2.
  uint8_t ByteUnderHead() const { return gcrBuffer[head]; }
  void AdvanceHead() {
    if (++head == trackEnd) head = trackStart;
  }
  void StepHeadOut();
  void StepHeadIn();
  int HalfTrack() const { return halfTrack; }
  // The stepper phase (VIA 2 PB0-1) that holds the head where it is: 0 on
  // track 1, where the head rests when the drive is switched on.
  int StepperPhase() const { return (halfTrack - kMinHalfTrack) & 3; }
  int HeadOffset() const { return static_cast<int>(head); }

  // The DOS's jobs, trapped. WriteSector takes track $18, sector $19 and the
  // buffer at ($30) from drive RAM; FormatTrack takes track $51 and the disk
  // ID from $12/$13.
  void WriteSector();
  void FormatTrack();

  GcrSurfaceState GetState() const;
  // Takes the head from a snapshot. A half-track outside 2-70 or a head
  // outside the track's recorded bytes is corrected (the nearest half-track,
  // the start of the track) and reported with false.
  bool SetState(const GcrSurfaceState& state);

  // The encoded disk, for tests.
  const uint8_t* Buffer() const { return gcrBuffer.get(); }
  uint8_t DiskId(int index) const { return diskId[index]; }
  int ImageTracks() const { return imageTracks; }

  bool writeProtected = false;
  // A new disk was inserted and the DOS has not yet seen the write-protect
  // sense change.
  bool diskChanged = true;

 private:
  void SelectTrack();
  bool ReadImageSector(int track, int sector, uint8_t* data) const;
  bool WriteImageSector(int track, int sector, const uint8_t* data) const;
  // Encodes one sector from what the image file holds (blank when it cannot
  // be read).
  void EncodeFromImage(int track, int sector);

  uint8_t* driveRam;
  int imageFile = -1;
  long imageOffset = 0;
  int imageTracks = 0;
  uint8_t diskId[2] = {0, 0};
  std::unique_ptr<uint8_t[]> gcrBuffer;
  uint32_t head = 0;
  uint32_t trackStart = 0;
  uint32_t trackEnd = kTrackSize;
  int halfTrack = kMinHalfTrack;
  std::string mountProblem;
};

}  // namespace kolvo
