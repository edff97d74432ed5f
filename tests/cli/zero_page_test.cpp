// End-to-end runs on small tunes whose zero-page addresses must stay where they are: the
// addresses kept are not handed to the ones that move, and the addresses pinned with a
// warning keep their place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/psid.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t V2 = 0x7c;  // file offset of program byte 0 in a version 2 file
size_t at(uint16_t address) { return V2 + address - 0x1000; }

struct Relocation {
  testsupport::ToolRun run;
  Bytes output;
};

Relocation relocate(const Bytes& program, std::vector<std::string> options) {
  const std::string dir = testsupport::scratch_dir();
  const std::string input = testsupport::write_in(dir, "in.sid", testsupport::make_psid({}, program));
  const std::string output = dir + "/out.sid";
  options.insert(options.end(), {input, output});
  Relocation r{testsupport::run_tool(options), {}};
  if (testsupport::file_exists(output)) r.output = testsupport::read_file(output);
  return r;
}

// Play reads $80, which nobody writes, beside the variable $fb that init sets. Were $fb
// moved onto $80, play would read the variable there instead of the system's value.
Bytes unwritten_beside_variable_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x10, 0x10,  // 1003  JMP play
      0xa9, 0x11,        // 1006  init: LDA #$11
      0x85, 0xfb,        // 1008  STA $fb
      0xa9, 0x0f,        // 100a  LDA #$0f
      0x8d, 0x18, 0xd4,  // 100c  STA $d418
      0x60,              // 100f  RTS
      0xa5, 0x80,        // 1010  play: LDA $80  ; read, never written
      0x8d, 0x00, 0xd4,  // 1012  STA $d400
      0xa5, 0xfb,        // 1015  LDA $fb
      0x8d, 0x01, 0xd4,  // 1017  STA $d401
      0x60,              // 101a  RTS
  };
}

TEST(ZeroPage, AddressThatStaysIsNotGivenToAMovedVariable) {
  const Relocation r = relocate(unwritten_beside_variable_tune(), {"-p", "30", "--frames", "8"});
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  ASSERT_FALSE(r.output.empty());
  EXPECT_EQ(r.output[at(0x1011)], 0x80);
  EXPECT_EQ(r.output[at(0x1009)], 0x81);
  EXPECT_EQ(r.output[at(0x1016)], 0x81);
}

}  // namespace
