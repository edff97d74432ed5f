// Test fixtures written as 6502 assembly: the source is assembled with 64tass at test
// time, so no offset in a fixture is counted by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// Whether the build found the assembler.
bool assembler_available();

// The program bytes that `source` assembles to (64tass, raw output without a load
// address); a gtest failure with the assembler's messages and no bytes when it fails.
std::vector<uint8_t> assemble(const std::string& source);

}  // namespace testsupport

// In a test that needs the assembler: skips it when the build has none.
#define TM_NEED_ASSEMBLER()                                                          \
  do {                                                                               \
    if (!::testsupport::assembler_available()) GTEST_SKIP() << "no 64tass found";   \
  } while (0)
