// Init and play addresses outside the moved pages: a tune whose init copies its player
// elsewhere keeps that address in the output's header, in the verification and in the
// summary line, and the copied code is analysed like any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/assemble.h"
#include "support/psid.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Init copies the player to $e000; the header's play address $e002 lies in that copy,
// whose absolute operands still point into the tune's data at $1000.
constexpr const char* COPIED_PLAYER = R"(
        * = $1000
init    ldx #length
-       lda player-1,x
        sta $e000-1,x
        dex
        bne -
        lda #$0f
        sta $d418
        rts
player
        .logical $e000
        rts
        nop
play    ldx index
        lda notes,x
        sta $d401
        inx
        txa
        and #3
        sta index
        rts
        .endlogical
length = * - player
notes   .byte $10, $20, $30, $40
index   .byte 0
)";

TEST(EntryPoints, PlayAddressInCodeThatInitCopiesStays) {
  const auto assembled = testsupport::assemble(COPIED_PLAYER);
  if (!assembled) GTEST_SKIP() << "no 64tass";
  const Bytes& program = assembled->bytes;
  ASSERT_FALSE(program.empty());
  const Bytes input = testsupport::make_psid({.init_address = 0x1000, .play_address = 0xe002}, program);
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", input);
  const testsupport::ToolRun run =
      testsupport::run_tool({"--player-check", "0", "--frames", "16", "-p", "20", in, dir + "/out.sid"});
  EXPECT_EQ(run.status, 32) << run.out;  // the copy is written outside the tune
  EXPECT_NE(run.out.find("Relocation successful.\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(", init $2000, play $e002, zero page none\n"), std::string::npos) << run.out;
  const Bytes output = testsupport::read_file(dir + "/out.sid");
  ASSERT_EQ(output.size(), input.size());
  EXPECT_EQ(output[0x0a], 0x20);  // init moved with the data
  EXPECT_EQ(output[0x0c], 0xe0);  // play stays
  EXPECT_EQ(output[0x0d], 0x02);
  // The copied player's operands, learnt while it ran at $e000, point at the moved data.
  size_t changed = 0;
  for (size_t i = 0x7c; i < input.size(); ++i)
    if (output[i] != input[i]) {
      ++changed;
      EXPECT_EQ(output[i], input[i] + 0x10) << "at file offset " << i;
    }
  EXPECT_EQ(changed, 4u);  // the pages of player-1, index, notes and index again
}

}  // namespace
