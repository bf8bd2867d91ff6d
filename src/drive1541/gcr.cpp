/*
 * Turns sector bytes into the five-bit groups the drive head reads, and back. Bytes are handled
 * four at a time, since their eight nybbles make exactly 40 bits, or five whole bytes.
 * EncodeSector builds the header and data blocks with their checksums and passes both through
 * Encode.
 */
#include "drive1541/gcr.h"

#include <cstring>

namespace kolvo::gcr {

namespace {
// The nybble of each five-bit group, or $FF where the group is no code.
struct DecodeTable {
  uint8_t values[32];
  constexpr DecodeTable() : values() {
    for (uint8_t& value : values) value = 0xFF;
    for (int nybble = 0; nybble < 16; ++nybble) values[kCode[nybble]] = static_cast<uint8_t>(nybble);
  }
};
constexpr DecodeTable kDecode;

// Appends `count` bytes of `in`, encoded, at `out`; count is a multiple of 4.
void EncodeBlock(const uint8_t* in, int count, uint8_t* out) {
  for (int i = 0; i < count; i += 4) Encode(in + i, out + i / 4 * 5);
}
}  // namespace

void Encode(const uint8_t in[4], uint8_t out[5]) {
  uint64_t bits = 0;
  // Each byte adds ten bits: $08 becomes 01010 01001, so a header's first recorded byte is
  // 01010010, or $52.
  for (int i = 0; i < 4; ++i) bits = bits << 10 | kCode[in[i] >> 4] << 5 | kCode[in[i] & 0x0F];
  for (int i = 4; i >= 0; --i) {
    out[i] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
}

bool Decode(const uint8_t in[5], uint8_t out[4]) {
  uint64_t bits = 0;
  for (int i = 0; i < 5; ++i) bits = bits << 8 | in[i];
  bool valid = true;
  for (int i = 3; i >= 0; --i) {
    // Groups are taken from the low end, so the last byte's low nybble comes out first.
    const uint8_t low = kDecode.values[bits & 0x1F];
    const uint8_t high = kDecode.values[(bits >> 5) & 0x1F];
    valid = valid && low != 0xFF && high != 0xFF;
    out[i] = static_cast<uint8_t>((high == 0xFF ? 0 : high) << 4 | (low == 0xFF ? 0 : low));
    bits >>= 10;
  }
  return valid;
}

void EncodeSector(const uint8_t data[256], int track, int sector, uint8_t id1, uint8_t id2,
                  uint8_t out[kSectorSize]) {
  // Only syncs and blocks are written over this fill, which leaves gaps at 11-19 and 346-353.
  std::memset(out, kGap, kSectorSize);
  out[0] = kSync;
  const uint8_t t = static_cast<uint8_t>(track);
  const uint8_t s = static_cast<uint8_t>(sector);
  // The second byte is the XOR of the four after it; the two $0F bytes fill the block to eight.
  const uint8_t header[8] = {kHeaderMark, static_cast<uint8_t>(s ^ t ^ id2 ^ id1), s, t, id2, id1, 0x0F, 0x0F};
  EncodeBlock(header, 8, out + kHeaderOffset);
  out[kDataSyncOffset] = kSync;

  uint8_t block[260];
  block[0] = kDataMark;
  uint8_t checksum = 0;
  for (int i = 0; i < 256; ++i) {
    block[1 + i] = data[i];
    checksum ^= data[i];
  }
  block[257] = checksum;
  // Mark, data and checksum make 258 bytes; two zeros reach a multiple of four, encoded as 325.
  block[258] = block[259] = 0;
  EncodeBlock(block, 260, out + kDataOffset);
}

}  // namespace kolvo::gcr
