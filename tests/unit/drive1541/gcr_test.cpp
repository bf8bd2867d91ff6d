/*
 * Checks the GCR coding by itself, without a disk: first the conversion of four bytes to five and
 * back, then the layout of a whole encoded sector. The sector test takes the encoder's output
 * apart with gcr::Decode, so it relies on the round trip shown by the first test. Sync and gap
 * bytes are not GCR data and are compared raw.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "drive1541/gcr.h"

namespace kolvo {
namespace {

TEST(Gcr, FourBytesBecomeFiveAndBack) {
  // $08 $10 $00 $01: nybbles 0 8 1 0 0 0 0 1 -> codes 01010 01001 01011
  // 01010 01010 01010 01010 01011.
  const uint8_t in[4] = {0x08, 0x10, 0x00, 0x01};
  uint8_t out[5];
  gcr::Encode(in, out);
  // The eight codes joined and cut into bytes: 01010010 01010110 10100101 00101001 01001011.
  const uint8_t expected[5] = {0x52, 0x56, 0xA5, 0x29, 0x4B};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], expected[i]) << i;

  // Every byte value in every position comes back.
  for (int value = 0; value < 256; ++value) {
    // Each expression maps 0 to 255 one to one, so every position sees all 256 values.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(~value),
                              static_cast<uint8_t>(value * 7), static_cast<uint8_t>(value ^ 0x5A)};
    uint8_t coded[5];
    uint8_t back[4];
    gcr::Encode(bytes, coded);
    ASSERT_TRUE(gcr::Decode(coded, back));
    for (int i = 0; i < 4; ++i) ASSERT_EQ(back[i], bytes[i]) << value;
  }
  // Five 0 bits are not among the sixteen GCR codes, so decoding must report failure.
  const uint8_t invalid[5] = {0x00, 0x00, 0x00, 0x00, 0x00};
  uint8_t back[4];
  EXPECT_FALSE(gcr::Decode(invalid, back));
}

TEST(Gcr, SectorHasSyncHeaderGapSyncDataGap) {
  uint8_t data[256];
  uint8_t checksum = 0;
  for (int i = 0; i < 256; ++i) {
    data[i] = static_cast<uint8_t>(i * 3 + 1);
    checksum ^= data[i];
  }
  uint8_t sector[gcr::kSectorSize];
  gcr::EncodeSector(data, 18, 5, 'A', 'B', sector);

  EXPECT_EQ(sector[0], 0xFF);
  EXPECT_EQ(sector[20], 0xFF);
  for (int i = 11; i < 20; ++i) EXPECT_EQ(sector[i], 0x55) << i;
  for (int i = 346; i < 354; ++i) EXPECT_EQ(sector[i], 0x55) << i;

  uint8_t header[8];
  ASSERT_TRUE(gcr::Decode(sector + 1, header));
  ASSERT_TRUE(gcr::Decode(sector + 6, header + 4));
  // The checksum is the XOR of sector, track and both ID characters: 5 ^ 18 ^ $42 ^ $41 = $14.
  const uint8_t expectedHeader[8] = {0x08, 5 ^ 18 ^ 'B' ^ 'A', 5, 18, 'B', 'A', 0x0F, 0x0F};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(header[i], expectedHeader[i]) << i;

  uint8_t block[260];
  for (int group = 0; group < 65; ++group) ASSERT_TRUE(gcr::Decode(sector + 21 + group * 5, block + group * 4));
  EXPECT_EQ(block[0], 0x07);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(block[1 + i], data[i]) << i;
  EXPECT_EQ(block[257], checksum);
  EXPECT_EQ(block[258], 0);
  EXPECT_EQ(block[259], 0);
}

}  // namespace
}  // namespace kolvo
