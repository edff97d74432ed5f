// End-to-end runs on small tunes that need the C64 model: its banks and the KERNAL
// stand-in in its bank.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/psid.h"
#include "support/assemble.h"

namespace {

// Assembles `source`, wraps it with `fields` and relocates it to $30 with the player
// check off; nothing without 64tass.
std::optional<testsupport::ToolRun> relocate_source(const std::string& source, const testsupport::PsidFields& fields,
                                                    const char* frames) {
  const auto assembled = testsupport::assemble(source);
  if (!assembled) return std::nullopt;
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid(fields, assembled->bytes));
  return testsupport::run_tool({"--player-check", "0", "-p", "30", "--frames", frames, in, dir + "/out.sid"});
}

// An RSID without a play address.
testsupport::PsidFields interrupt_tune() {
  testsupport::PsidFields fields;
  fields.magic = 'R';
  fields.play_address = 0;
  return fields;
}

// An RSID whose init copies a BRK over $ea7e, in the RAM beneath the KERNAL, and whose
// raster handler leaves through $ea7e with the KERNAL banked in: on a C64 the exit is the
// ROM's, whatever lies beneath.
const char* const EXIT_OVER_RAM = R"(
        * = $1000
        sei
        lda #0
        sta $ea7e       ; a BRK in the RAM beneath the exit
        lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        lda #$01
        sta $d01a
        lda #$0f
        sta $d418
        cli
        rts
irq     inc count
        lda count
        sta $d401
        lda #$01
        sta $d019
        jmp $ea7e
count   .byte 0
)";

TEST(C64Model, AHandlerLeavesThroughTheKernalOverItsOwnBytes) {
  const auto ran = relocate_source(EXIT_OVER_RAM, interrupt_tune(), "50");
  if (!ran) GTEST_SKIP() << "no 64tass";
  const testsupport::ToolRun& run = *ran;
  EXPECT_EQ(run.status & ~32, 0) << run.out;
  EXPECT_EQ(run.out.find("BRK"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Relocation successful."), std::string::npos);
}

}  // namespace

// PSIDs with a play address whose init waits on the machine: on a C64 the beam and CIA 1's
// timer A move, so the wait ends; play reads them too. Both relocate and verify.
TEST(C64Model, APsidInitThatWaitsForTheMachineReturns) {
  const struct {
    const char* name;
    const char* wait;  // the init's wait, before it sets the volume
  } cases[] = {
      {"raster line", R"(
-       lda $d012
        cmp #$80
        bne -
)"},
      {"raster line past 255", R"(
-       bit $d011
        bpl -
)"},
      {"CIA 1 timer A's count", R"(
        lda $dc04
-       cmp $dc04
        beq -
)"},
      // The flags move too: the timers' underflows latch in the ICRs, which a read
      // clears; the beam's compare line latches in $d019, which a read-modify-write
      // clears, with bit 7 once the raster interrupt is enabled.
      {"CIA 1's ICR latches timer A's underflow; a read clears it", R"(
-       lda $dc0d
        and #$01
        beq -
        lda $dc0d
        bne *
)"},
      {"CIA 2's ICR latches timer A's underflow", R"(
        lda #$00
        sta $dd04
        lda #$10
        sta $dd05
        lda #$11
        sta $dd0e
-       lda $dd0d
        lsr a
        bcc -
)"},
      {"$d019 latches the compare line; INC acknowledges it", R"(
        lda #$40
        sta $d012
-       lda $d019
        and #$01
        beq -
        inc $d019
        lda $d019
        and #$01
        bne *
)"},
      {"$d019 bit 7 once the raster interrupt is enabled", R"(
        lda #$01
        sta $d01a
-       bit $d019
        bpl -
)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = std::string(R"(
        * = $1000
        jmp init
        jmp play
init    sei
)") + c.wait + R"(
        lda #$0f
        sta $d418
        rts
play    lda $d012
        and #$0f
        sta $d401
        inc $d400
        rts
)";
    testsupport::PsidFields fields;
    fields.play_address = 0x1003;
    const auto ran = relocate_source(source, fields, "50");
    if (!ran) GTEST_SKIP() << "no 64tass";
    const testsupport::ToolRun& run = *ran;
    EXPECT_EQ(run.status & ~32, 0) << run.out;
    EXPECT_NE(run.out.find("Relocation successful."), std::string::npos) << run.out;
  }
}

// A raster handler that plays a whole sample: it takes far more than a play call's budget
// (some 80000 cycles) before it returns, and goes on as it would on a C64.
const char* const LONG_HANDLER = R"(
        * = $1000
        sei
        lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        lda #$01
        sta $d01a
        cli
        rts
irq     ldy #$40
rows    ldx #0
column  lda sample,x
        sta $d418
        dex
        bne column
        dey
        bne rows
        inc count
        lda count
        sta $d401
        lda #$01
        sta $d019
        jmp $ea81
count   .byte 0
sample  .fill 256, $0f
)";

TEST(C64Model, AHandlerThatPlaysAWholeSampleRunsOn) {
  const auto ran = relocate_source(LONG_HANDLER, interrupt_tune(), "20");
  if (!ran) GTEST_SKIP() << "no 64tass";
  const testsupport::ToolRun& run = *ran;
  EXPECT_EQ(run.status & ~32, 0) << run.out;
  EXPECT_NE(run.out.find("Relocation successful."), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("zero page none"), std::string::npos) << run.out;
}
