// Assembling a fixture in a scratch folder of its own.
#include "support/tass.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/psid.h"

namespace testsupport {

std::optional<std::vector<uint8_t>> assemble(const std::string& source) {
  const std::string tass = TUNEMOVER_TASS;
  if (tass.empty()) return std::nullopt;
  const std::string dir = scratch_dir();
  std::ofstream(dir + "/fixture.asm") << source;
  const ToolRun run = run_program(tass, {"-q", "-b", "-Wall", "-o", dir + "/fixture.bin", dir + "/fixture.asm"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  return read_file(dir + "/fixture.bin");
}

}  // namespace testsupport
