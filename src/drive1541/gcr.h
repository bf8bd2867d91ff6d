#pragma once

#include <cstdint>

namespace kolvo {

// The 1541's group code recording: every four bits go on the disk as five,
// chosen so that no more than two zeros follow each other and no run of ones
// in the data is as long as a sync mark's.
namespace gcr {

inline constexpr uint8_t kCode[16] = {0x0A, 0x0B, 0x12, 0x13, 0x0E, 0x0F, 0x16, 0x17,
                                      0x09, 0x19, 0x1A, 0x1B, 0x0D, 0x1D, 0x1E, 0x15};

// A sector as the drive records it: sync, header block, gap, sync, data
// block, gap.
inline constexpr int kSectorSize = 354;
inline constexpr int kHeaderOffset = 1;
inline constexpr int kDataSyncOffset = 20;
inline constexpr int kDataOffset = 21;
inline constexpr uint8_t kSync = 0xFF;
inline constexpr uint8_t kGap = 0x55;
inline constexpr uint8_t kHeaderMark = 0x08;
inline constexpr uint8_t kDataMark = 0x07;

// Four bytes into five, each byte's high nybble first, from the most
// significant bit of the first output byte on.
void Encode(const uint8_t in[4], uint8_t out[5]);
// Five bytes back into four; false when a group is not a code of the table
// (the bytes then hold $00 for that nybble).
bool Decode(const uint8_t in[5], uint8_t out[4]);

// The 354 bytes of one sector. `id1` and `id2` are the disk ID as the BAM
// holds it ($A2, $A3); the header carries them in the order ID2, ID1.
void EncodeSector(const uint8_t data[256], int track, int sector, uint8_t id1, uint8_t id2,
                  uint8_t out[kSectorSize]);

}  // namespace gcr
}  // namespace kolvo
