// Images made by Debian's cc1541 read correctly, and images this drive has
// written are read correctly by Debian's cbmconvert.
#include <filesystem>
#include <fstream>
#include <map>

#include "drive_test_support.h"
#include "support/testdata.h"

namespace kolvo::test {
namespace {

// The shell's command -v ends with status 0 when it finds the name, and its output is thrown away,
// so the exit status alone decides.
bool HaveTool(const char* name) {
  const std::string probe = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// FAIL and GTEST_SKIP return from the function they stand in, so this has to be a macro expanded
// in the test body. Under CI a missing tool fails the test instead of skipping it unnoticed.
#define REQUIRE_TOOL(name)                                                              \
  do {                                                                                  \
    if (!HaveTool(name)) {                                                              \
      if (RunningInCi()) FAIL() << name " is not installed (scripts/setup.sh installs it)"; \
      GTEST_SKIP() << name " is not installed: compatibility test skipped";             \
    }                                                                                   \
  } while (0)

Bytes Pattern(size_t size, int seed) {
  Bytes data(size);
  // The term i * 13 repeats after 256 bytes, so i >> 7 is added to tell the stretches of a file
  // apart. With seed 1, byte 0 is 41 and byte 256 is 43.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 13 + seed * 41 + (i >> 7));
  return data;
}

void WriteFile(const std::string& path, const Bytes& data) {
  // The unnamed stream closes at the end of this statement, so the file is complete before a tool
  // is started on it.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ToolCompatibilityTest : public DriveBusTest {
 protected:
  // Runs a shell command in the temporary folder.
  int Run(const std::string& command) {
    // The log's place comes from dir->Path, so a command that changes folder itself, as the
    // cbmconvert one does, still writes where Log() reads.
    const std::string line = "cd '" + dir->path + "' && " + command + " >'" + dir->Path("tool.log") + "' 2>&1";
    return std::system(line.c_str());
  }
  std::string Log() { return ToText(ReadFile(dir->Path("tool.log"))); }

  // cc1541's image: a PRG, a SEQ and a locked PRG.
  std::string MakeImage() {
    // A block holds 254 bytes of data, so the three files take 4, 2 and 3 blocks, the numbers
    // subtracted from 664 below.
    WriteFile(dir->Path("first.bin"), Pattern(1000, 1));
    WriteFile(dir->Path("second.bin"), Pattern(300, 2));
    WriteFile(dir->Path("locked.bin"), Pattern(600, 3));
    // cc1541 turns lower-case ASCII into the letters a C64 types unshifted.
    EXPECT_EQ(Run("cc1541 -q -n tooldisk -i 'xy 2a' -f first -w first.bin -f second -T SEQ -w second.bin "
                  "-f locked -P -w locked.bin tool.d64"),
              0)
        << Log();
    return dir->Path("tool.d64");
  }
};

TEST_F(ToolCompatibilityTest, ImagesMadeByCc1541ReadBack) {
  REQUIRE_TOOL("cc1541");
  Mount(MakeImage());
  ASSERT_TRUE(Drive().ready);

  const Bytes listing = Load("$");
  // The header with the load address, three files, and the free-blocks line with the closing zeros
  // take 32 bytes each.
  ASSERT_EQ(listing.size(), 5u * 32);
  EXPECT_EQ(ToText(Bytes(listing.begin() + 8, listing.begin() + 31)), "TOOLDISK        \" XY 2A");
  // A line opens with a two-byte link and a two-byte block count, hence + 4, and - 1 leaves out
  // its closing zero.
  EXPECT_EQ(ToText(Bytes(listing.begin() + 32 + 4, listing.begin() + 64 - 1)), "   \"FIRST\"            PRG  ");
  EXPECT_EQ(ToText(Bytes(listing.begin() + 64 + 4, listing.begin() + 96 - 1)), "   \"SECOND\"           SEQ  ");
  EXPECT_EQ(ToText(Bytes(listing.begin() + 96 + 4, listing.begin() + 128 - 1)), "   \"LOCKED\"           PRG< ");
  EXPECT_EQ(listing[128 + 2] | (listing[128 + 3] << 8), 664 - 4 - 2 - 3);

  EXPECT_EQ(Load("FIRST"), Pattern(1000, 1));
  Open(2, "SECOND,S,R");
  EXPECT_EQ(ReadChannel(2), Pattern(300, 2));
  CloseChannel(2);
  EXPECT_EQ(Load("L*"), Pattern(600, 3));
  EXPECT_EQ(Command("S:LOCKED"), "01, FILES SCRATCHED,00,00\r");
  EXPECT_EQ(Command("V"), "00, OK,00,00\r");
  EXPECT_EQ(Command("I"), "00, OK,00,00\r");
  const Bytes after = Load("$");
  // Validating rebuilds the block map from the files, so a free count still at 655 shows that the
  // locked file stayed and that the drive finds the same blocks in use as cc1541 did.
  EXPECT_EQ(after[after.size() - 30] | (after[after.size() - 29] << 8), 664 - 4 - 2 - 3);
}

TEST_F(ToolCompatibilityTest, CbmconvertExtractsExactlyTheFilesWritten) {
  REQUIRE_TOOL("cc1541");
  REQUIRE_TOOL("cbmconvert");
  const std::string image = MakeImage();
  Mount(image);
  ASSERT_TRUE(Drive().ready);

  EXPECT_EQ(Save("ALPHA", Pattern(3000, 4)), "00, OK,00,00\r");
  Open(2, "BETA,S,W");
  WriteChannel(2, Pattern(500, 5));
  CloseChannel(2);
  EXPECT_EQ(Save("GAMMA", Pattern(100, 6)), "00, OK,00,00\r");
  EXPECT_EQ(Command("S0:GAMMA,SECOND"), "01, FILES SCRATCHED,02,00\r");
  EXPECT_EQ(Save("@0:ALPHA", Pattern(2000, 7)), "00, OK,00,00\r");
  EXPECT_EQ(Save("DELTA", Pattern(9000, 8)), "00, OK,00,00\r");
  // The first 500 bytes fill one block and 246 bytes of a second, so appending has to go on inside
  // a block partly used.
  Open(2, "BETA,S,A");
  WriteChannel(2, Pattern(700, 9));
  CloseChannel(2);
  EXPECT_EQ(Command("C0:EPSILON=FIRST,DELTA"), "00, OK,00,00\r");
  EXPECT_EQ(Command("V"), "00, OK,00,00\r");
  EXPECT_EQ(Command("I"), "00, OK,00,00\r");
  const int freeBlocks = [&] {
    const Bytes listing = Load("$");
    return listing[listing.size() - 30] | (listing[listing.size() - 29] << 8);
  }();
  bus.reset();

  // A folder of its own keeps the image, the log and the .bin files out of the listing compared
  // below.
  std::filesystem::create_directory(dir->Path("out"));
  ASSERT_EQ(Run("cd out && cbmconvert -N -d ../tool.d64"), 0) << Log();

  Bytes beta = Pattern(500, 5);
  const Bytes betaMore = Pattern(700, 9);
  beta.insert(beta.end(), betaMore.begin(), betaMore.end());
  Bytes epsilon = Pattern(1000, 1);
  const Bytes delta = Pattern(9000, 8);
  epsilon.insert(epsilon.end(), delta.begin(), delta.end());
  // SECOND and GAMMA were scratched, so they must not appear, and ALPHA must hold its replacement,
  // not the first 3000 bytes.
  const std::map<std::string, Bytes> expected = {
      {"first.prg", Pattern(1000, 1)}, {"locked.prg", Pattern(600, 3)}, {"alpha.prg", Pattern(2000, 7)},
      {"beta.seq", beta},              {"delta.prg", delta},           {"epsilon.prg", epsilon},
  };
  std::map<std::string, Bytes> extracted;
  for (const auto& entry : std::filesystem::directory_iterator(dir->Path("out"))) {
    extracted[entry.path().filename().string()] = ReadFile(entry.path().string());
  }
  std::string names;
  for (const auto& [name, data] : extracted) names += name + " ";
  EXPECT_EQ(extracted.size(), expected.size()) << names;
  for (const auto& [name, data] : expected) {
    ASSERT_TRUE(extracted.count(name)) << name << " not in " << names;
    EXPECT_EQ(extracted[name], data) << name;
  }

  // The map agrees with the files: every block is either free or used by
  // exactly one file or the directory.
  size_t used = 0;
  // Rounds up to whole blocks: 4 + 3 + 8 + 5 + 36 + 40 = 96, which leaves 568 free.
  for (const auto& [name, data] : expected) used += (data.size() + 253) / 254;
  EXPECT_EQ(freeBlocks, static_cast<int>(664 - used));
}

}  // namespace
}  // namespace kolvo::test
