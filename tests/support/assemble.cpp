// Assembling test fixtures with the build's 64tass, in the test's scratch folder.
#include "support/assemble.h"

#include <gtest/gtest.h>

#include "support/psid.h"

namespace testsupport {

bool assembler_available() { return std::string(TUNEMOVER_TASS).size() > 0; }

std::vector<uint8_t> assemble(const std::string& source) {
  const std::string dir = scratch_dir();
  const std::string in = dir + "/fixture.asm";
  const std::string out = dir + "/fixture.bin";
  write_file(in, std::vector<uint8_t>(source.begin(), source.end()));
  const ToolRun run = run_program(TUNEMOVER_TASS, {"-q", "-b", "-Wall", "-o", out, in});
  if (run.status != 0) {
    ADD_FAILURE() << "64tass failed:\n" << run.out << run.err;
    return {};
  }
  return read_file(out);
}

}  // namespace testsupport
