// The C64 model's memory: the banks the processor port selects, what reads see and where
// writes go, the KERNAL stand-in in its bank, and the committed stand-in being what its
// source assembles to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "c64/kernal_rom.h"
#include "c64/memory.h"
#include "support/analysis.h"
#include "support/emu_program.h"
#include "support/psid.h"
#include "support/assemble.h"
#include "tracking/facts.h"

namespace {

// Each step stores what it read in $10-$17, so one run shows every bank.
const char* const BANKS = R"(
        * = $1000
        lda #$2f
        sta $00         ; the port's bank lines are outputs
        lda #$37
        sta $01
        jsr $ea87       ; the stand-in's keyboard scan returns; the RAM beneath is BRK
        lda $e000       ; the stand-in's byte
        sta $10
        lda #$aa
        sta $e000       ; reaches the RAM beneath
        lda #$35
        sta $01
        lda $e000
        sta $11         ; $aa: KERNAL out, the RAM
        lda #$34
        sta $01
        lda #$55
        sta $d418       ; all RAM: the cell beneath the SID's volume
        lda $d418
        sta $12         ; $55
        lda #$35
        sta $01
        lda $d418       ; I/O in: the SID register, never written
        sta $13
        lda #$00
        sta $00         ; inputs: the lines read as pulled up, everything banked in
        lda $e000
        sta $14         ; the stand-in's byte again, though $01 holds $35
        rts
)";

TEST(C64Memory, ThePortSelectsWhatReadsSeeAndWritesReachRam) {
  const auto program_assembled = testsupport::assemble(BANKS);
  if (!program_assembled) GTEST_SKIP() << "no 64tass";
  const std::vector<uint8_t>& program = program_assembled->bytes;
  base::Zeroed<emu::Machine> owned = testsupport::fresh_machine();
  emu::Machine& m = *owned;
  testsupport::load_program(m, 0x1000, program);
  m.contents[0xea87] = 0x00;  // BRK, should the RAM run
  m.contents[0xe000] = 0x77;
  c64::attach_kernal(m);
  emu::Registers regs = testsupport::start_at(0x1000);
  ASSERT_EQ(c64::run_plain(m, regs, 10000, false), emu::RunResult::returned);
  const uint8_t rom_first = c64::kernal_rom()[0];
  ASSERT_NE(rom_first, 0xaa);
  EXPECT_EQ(m.contents[0x10], rom_first);
  EXPECT_EQ(m.contents[0x11], 0xaa);
  EXPECT_EQ(m.contents[0x12], 0x55);
  EXPECT_EQ(m.contents[0x13], 0x00);
  EXPECT_EQ(m.contents[0xd418], 0x00);  // the SID never heard the write under it
  EXPECT_EQ(m.banks.under_io[0x418], 0x55);
  EXPECT_EQ(m.contents[0x14], rom_first);

  // The flat machine runs what the RAM holds.
  testsupport::load_program(m, 0x1000, program);
  m.contents[0xea87] = 0x00;
  regs = testsupport::start_at(0x1000);
  EXPECT_EQ(emu::run_plain(m, regs, 10000, false), emu::RunResult::brk);
}

// The library's stand-in is the committed rom/kernal.bin, which builds without 64tass use.
TEST(C64Memory, TheCommittedKernalIsTheAssembledOne) {
  const std::vector<uint8_t> committed = testsupport::read_file(std::string(TUNEMOVER_SOURCE_DIR) + "/rom/kernal.bin");
  const auto rom = c64::kernal_rom();
  EXPECT_EQ(committed, std::vector<uint8_t>(rom.begin(), rom.end()));
}

}  // namespace

namespace {

// The tune copies one of its bytes ($60, RTS) into the RAM beneath the KERNAL's $ea87 and
// calls $ea87. On the C64 model the KERNAL's code runs there: the copy is no opcode and its
// program byte stays free to move; in flat memory the copy runs, and marks its byte static.
const char* const UNDER_ROM = R"(
        * = $1000
        lda value
        sta $ea87
        jsr $ea87
        rts
value   .byte $60
)";

TEST(C64Memory, CodeInTheKernalMarksNoProgramByte) {
  const auto program_assembled = testsupport::assemble(UNDER_ROM);
  if (!program_assembled) GTEST_SKIP() << "no 64tass";
  const std::vector<uint8_t>& program = program_assembled->bytes;
  const uint16_t byte = static_cast<uint16_t>(0x1000 + program.size() - 1);
  for (const bool model : {true, false}) {
    SCOPED_TRACE(model ? "C64 model" : "flat");
    base::Zeroed<emu::Machine> owned = testsupport::fresh_machine();
    emu::Machine& m = *owned;
    testsupport::TestAnalysis analysis(testsupport::AnalysisSetup{.load_address = 0x1000,
                                                                  .size = static_cast<uint16_t>(program.size()),
                                                                  .first_page = 0x10,
                                                                  .last_page = 0x10});
    tracking::load_tracked(*analysis.analysis, m, program.data(), 0x1000, static_cast<uint16_t>(program.size()));
    c64::attach_kernal(m);
    emu::Registers regs = testsupport::start_at(0x1000);
    ASSERT_EQ(tracking::run_tracked(*analysis.analysis, m, regs, 1000, false, model), emu::RunResult::returned);
    const bool is_static = analysis.bits(static_cast<uint16_t>(byte - 0x1000 + 2)) & tracking::STATUS_STATIC;
    EXPECT_EQ(is_static, !model);
  }
}

}  // namespace
