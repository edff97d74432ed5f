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

// Moves the tune (header offset $7c, load address from the header) to `page`.
Moved move_to(const Assembled& tune, const std::string& page, std::vector<std::string> options) {
  const std::string dir = testsupport::scratch_dir();
  testsupport::PsidFields fields;
  fields.load_address = tune.load_address;
  fields.init_address = tune.at("init");
  fields.play_address = tune.at("play");
  const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid(fields, tune.bytes));
  const std::string out = dir + "/out.sid";
  options.insert(options.end(), {"--player-check", "0", "-p", page, in, out});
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
    const Moved moved = move_to(*tune, "30", {"--frames", "1200"});
    EXPECT_EQ(moved.run.status, 0) << moved.run.out;
    ASSERT_FALSE(moved.output.empty());
    const uint16_t operand = static_cast<uint16_t>(tune->at("end_cmp") + 1);
    EXPECT_EQ(moved_byte(moved, *tune, operand), tune->byte(operand) + 0x20);
  }
}

// Init forms the table's page in A with `form` into a pointer that play reads, then runs
// `after`.
std::string page_by_bits(const std::string& form, const std::string& after) {
  return R"(
ptr = $fb
        * = $1000
        jmp init
play    ldy #0
        lda (ptr),y
        sta $d418
        rts
init    lda #<table
        sta ptr
)" + form + R"(
        sta ptr+1
)" + after + R"(
        rts
        .align $100
table   .byte $0f
)";
}

TEST(ComparisonRule, BitsAddedToAPageKeepItsSources) {
  struct Case {
    const char* form;
    const char* after;
    const char* destination;
    bool moves;
  };
  const Case cases[] = {
      {" lda #>table-1\n ora #$01", "", "30", true},
      {" lda #>table-1\n eor #$01", "", "30", true},
      {" lda #>table\n and #$3f", "", "30", true},
      // Moved to $31, the page $10 + $21 has the bit that ORA adds: no sum is kept.
      {" lda #>table-1\n ora #$01", "", "31", false},
      {" lda #>table\n and #$1f", "", "30", false},
      // $11 | $c4 is no page of the tune: a store to $d500 must not keep the table's page.
      {" lda #>table", " ora #$c4\n sta $fe\n lda #0\n sta $fd\n tay\n sta ($fd),y", "30", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + c.after + " to $" + c.destination);
    const auto tune = testsupport::assemble(page_by_bits(c.form, c.after));
    if (!tune) GTEST_SKIP() << "no 64tass";
    const Moved moved = move_to(*tune, c.destination, {"--frames", "10"});
    if (c.moves) {
      EXPECT_EQ(moved.run.status, 0) << moved.run.out;
    } else {
      EXPECT_NE(moved.run.status, 0);
      EXPECT_TRUE(moved.output.empty());
    }
  }
}

}  // namespace
