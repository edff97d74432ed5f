// End-to-end runs on small tunes whose pages reach the relocation only through
// comparisons and bit operations: a sample player that stops at an end pointer
// compared with its moved start, and a page formed with ORA.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/assemble.h"
#include "support/psid.h"

namespace {

using testsupport::Assembled;

struct Moved {
  testsupport::ToolRun run;
  std::vector<uint8_t> output;  // the written file, empty when none
};

// Moves the tune (header offset $7c, load address from the header) to page $30.
Moved move_to_30(const Assembled& tune, std::vector<std::string> options) {
  const std::string dir = testsupport::scratch_dir();
  testsupport::PsidFields fields;
  fields.load_address = tune.load_address;
  fields.init_address = tune.at("init");
  fields.play_address = tune.at("play");
  const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid(fields, tune.bytes));
  const std::string out = dir + "/out.sid";
  options.insert(options.end(), {"--player-check", "0", "-p", "30", in, out});
  Moved moved{testsupport::run_tool(options), {}};
  if (testsupport::file_exists(out)) moved.output = testsupport::read_file(out);
  return moved;
}

uint8_t moved_byte(const Moved& moved, const Assembled& tune, uint16_t address) {
  return moved.output.at(0x7c + static_cast<size_t>(address - tune.load_address));
}

// Plays a sample byte per call into the volume register, from `data` up to `data_end`,
// then from the start again. Only the CMP ties the end's page to the pointer's, and the
// end is either one page past the data and the tune, or inside the tune.
std::string sample_player(bool end_past_the_tune) {
  return std::string(R"(
ptr = $fb
        * = $1000
        jmp init
play    ldy #0
        lda (ptr),y
        sta $d418
        inc ptr
        bne done
        inc ptr+1
        lda ptr+1
end_cmp cmp #>data_end
        bne done
        lda #>data
        sta ptr+1
done    rts
init    lda #<data
        sta ptr
        lda #>data
        sta ptr+1
        rts
        .align $100
data    .fill $200, $0f
data_end
)") + (end_past_the_tune ? "" : "        .fill $10, 0\n");
}

TEST(ComparisonRule, EndPointerComparedWithAMovedStartMovesWithIt) {
  for (const bool past : {true, false}) {
    SCOPED_TRACE(past ? "end one page past the tune" : "end inside the tune");
    const auto tune = testsupport::assemble(sample_player(past));
    if (!tune) GTEST_SKIP() << "no 64tass";
    const Moved moved = move_to_30(*tune, {"--frames", "1200"});
    EXPECT_EQ(moved.run.status, 0) << moved.run.out;
    ASSERT_FALSE(moved.output.empty());
    const uint16_t operand = static_cast<uint16_t>(tune->at("end_cmp") + 1);
    EXPECT_EQ(moved_byte(moved, *tune, operand), tune->byte(operand) + 0x20);
  }
}

}  // namespace
