#pragma once

#include <string>

namespace kolvo::test {

// Folder of the public test programs (KOLVO_TESTDATA), or "" when it is not
// there. Tests that need it call RequireTestData first.
std::string TestDataDir();

// Skips the calling test with a visible message when the test data is
// missing, and fails it instead when CI=true.
#define KOLVO_REQUIRE_TESTDATA()                                                \
  do {                                                                          \
    if (::kolvo::test::TestDataDir().empty()) {                                 \
      if (::kolvo::test::RunningInCi()) FAIL() << "KOLVO_TESTDATA is not set";  \
      GTEST_SKIP() << "KOLVO_TESTDATA is not set: public test programs skipped"; \
    }                                                                           \
  } while (0)

bool RunningInCi();

// Reads a whole file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace kolvo::test
