// Init and play calls: their accumulator, budgets, messages and stops; the illegal-opcode
// line of a routine run, and which runs are tracked.
#include "relocation/invoke.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/status.h"
#include "relocation/interrupts.h"
#include "relocation/session_helpers.h"
#include "c64/memory.h"
#include "support/assemble.h"
#include "support/emu_program.h"
#include "support/psid.h"
#include "tracking/analysis.h"

namespace {

using emu::RunResult;
using relocation_test::stop_status_of;
using testsupport::load_program;

// $1000: 85 40     STA $40     init: keeps A
// $1002: 60        RTS
// $1003: 00        BRK
// $1004: 4C 04 10  JMP $1004   forever
// $1007: 4C 31 EA  JMP $EA31   into the PLA area
// $100A: 02        illegal
// $100B: A9 12     LDA #$12
// $100D: 85 41     STA $41
// $100F: 60        RTS
const std::vector<uint8_t> routines = {0x85, 0x40, 0x60, 0x00, 0x4c, 0x04, 0x10, 0x4c,
                                       0x31, 0xea, 0x02, 0xa9, 0x12, 0x85, 0x41, 0x60};

class InvokeTest : public ::testing::Test {
 protected:
  // A session made on first use, so that a case can change the settings before; machine
  // A holds the routines, loaded plain.
  relocation_test::Steps& session() {
    if (!session_) {
      session_ = relocation_test::parsed_session(settings, testsupport::make_psid(fields, routines));
      load_program(session_->a(), 0x1000, routines);
    }
    return *session_;
  }
  emu::Machine& m() { return session().a(); }
  relocation::Calls& calls() { return session().calls; }
  // What the session printed since the last call.
  std::string printed() {
    const std::string& text = session().report();
    std::string fresh = text.substr(seen_);
    seen_ = text.size();
    return fresh;
  }
  RunResult init(uint16_t address, int subtune) {
    return relocation::call_init(calls(), m(), address, subtune);
  }
  RunResult play(uint16_t address, const char* prefix) {
    return relocation::call_play(calls(), m(), address, frame++, prefix);
  }

  // The clock as the system starts it for a tune without a play address: a PAL beam
  // from cycle 0, the first frame from there, every flag, mask and timer load clear.
  void restart_clock() {
    m().video = emu::Machine::Video{};
    m().video.lines = 312, m().video.line_cycles = 63;
    m().main_level.until = 0;
    frame = 0;
  }
  // A chip register written as the processor writes it, now.
  void chip(uint16_t address, uint8_t value) {
    c64::Memory::write_banked(m(), address, value, c64::IO, m().video.cycle);
  }
  // Assembles a fixture into machine A; nothing without 64tass.
  std::optional<testsupport::Assembled> load(const std::string& source) {
    auto assembled = testsupport::assemble(source);
    if (assembled)
      std::copy(assembled->bytes.begin(), assembled->bytes.end(), m().contents.begin() + assembled->load_address);
    return assembled;
  }

  base::Settings settings;
  testsupport::PsidFields fields;
  int frame = 0;

 private:
  std::unique_ptr<relocation_test::Steps> session_;
  size_t seen_ = 0;
};

TEST_F(InvokeTest, InitReturnsQuietlyWithTheSubtuneInA) {
  EXPECT_EQ(init(0x1000, 0x103), RunResult::returned);
  EXPECT_EQ(m().contents[0x40], 0x03);
  EXPECT_EQ(init(0x1007, 0), RunResult::returned);
  EXPECT_EQ(printed(), "");
}

// A BASIC program (refused before any run) would find its subtune at $030c.
TEST_F(InvokeTest, ABasicTunesInitFindsItsSubtuneAt030c) {
  session().tune.info.basic = true;
  EXPECT_EQ(init(0x1000, 4), RunResult::returned);
  EXPECT_EQ(m().contents[0x030c], 4);
  session().tune.info.basic = false;
  EXPECT_EQ(init(0x1000, 6), RunResult::returned);
  EXPECT_EQ(m().contents[0x030c], 4);
}

TEST_F(InvokeTest, InitThatStopsReportsAndGoesOn) {
  EXPECT_EQ(init(0x1003, 0), RunResult::brk);
  EXPECT_EQ(printed(), "BRK instruction\n");
  EXPECT_EQ(init(0x100a, 0), RunResult::illegal);
  EXPECT_EQ(printed(), "Illegal opcode: $02 (PC = $100b)\nIllegal opcode\n");
}

TEST_F(InvokeTest, InitThatNeverEndsStopsEvenWhenForced) {
  settings.force = true;
  session().session.report.exit_status = base::EXIT_OOB_WRITES;
  EXPECT_EQ(stop_status_of([&] { init(0x1004, 0); }), base::EXIT_OOB_WRITES | base::EXIT_CYCLES);
  EXPECT_EQ(printed(), "Fatal Error: Max cycles exhausted during init routine. Infinite loop?\n");
}

TEST_F(InvokeTest, PlayStartsWithAZeroAndPrefixesItsLines) {
  EXPECT_EQ(play(0x1000, ""), RunResult::returned);
  EXPECT_EQ(m().contents[0x40], 0x00);
  EXPECT_EQ(printed(), "");
  EXPECT_EQ(play(0x1003, "Old version: "), RunResult::brk);
  EXPECT_EQ(printed(), "Old version: BRK instruction\n");
  EXPECT_EQ(play(0x100a, "New version: "), RunResult::illegal);
  EXPECT_EQ(printed(), "Illegal opcode: $02 (PC = $100b)\nNew version: Illegal opcode\n");
  session().session.settings.force = true;
  EXPECT_EQ(play(0x1004, "Old version: "), RunResult::cycles);
  EXPECT_EQ(printed(), "Old version: Max cycles exhausted (infinite loop?)\n");
}

TEST_F(InvokeTest, PlayThatNeverEndsStopsUnlessForced) {
  session().session.report.exit_status = base::EXIT_MISMATCHES;
  EXPECT_EQ(stop_status_of([&] { play(0x1004, ""); }), base::EXIT_MISMATCHES | base::EXIT_CYCLES);
  EXPECT_EQ(printed(), "Fatal Error: Max cycles exhausted during playroutine. Infinite loop?\n");
}

TEST_F(InvokeTest, MissingPlayAddressStopsWithoutARun) {
  session().session.report.exit_status = base::EXIT_OOB_WRITES;
  EXPECT_EQ(stop_status_of([&] { play(0, "New version: "); }), base::EXIT_NO_PLAY);
  EXPECT_EQ(printed(), "New version: Couldn't determine address of playroutine.\n");
  int flagged = 0;
  for (uint8_t flag : m().read_map) flagged += flag;
  EXPECT_EQ(flagged, 0);
}

TEST_F(InvokeTest, WithoutAPlayAddressInitMayLoopAndFramesCallTheActiveHandler) {
  fields.play_address = 0;
  settings.init_cycles = 1000;
  EXPECT_EQ(init(0x1004, 0), RunResult::returned);  // a main loop, not a failure
  EXPECT_EQ(calls().last_stop_pc, 0x1004);
  EXPECT_EQ(printed(), "");
  // The raster interrupt on. $01 bit 1 set: the handler is in $0314; clear: in $fffe.
  m().video.lines = 312, m().video.line_cycles = 63;
  chip(0xd01a, 0x01);
  m().contents[0x01] = 0x37;
  m().contents[0x0314] = 0x0b, m().contents[0x0315] = 0x10;
  EXPECT_EQ(play(0, ""), RunResult::returned);
  EXPECT_EQ(m().contents[0x41], 0x12);
  m().contents[0x01] = 0x35;
  m().contents[0xfffe] = 0x03, m().contents[0xffff] = 0x10;
  EXPECT_EQ(play(0, ""), RunResult::brk);
  EXPECT_EQ(printed(), "BRK instruction\n");
  // The system's own exit in the vector: the main loop alone goes on; after an init
  // that returned there is nothing to call, but a tune that ends its music later is
  // silent from then on.
  m().contents[0x01] = 0x37;
  m().contents[0x0314] = 0x31, m().contents[0x0315] = 0xea;
  EXPECT_EQ(play(0, ""), RunResult::returned);
  EXPECT_EQ(init(0x1000, 0), RunResult::returned);
  frame = 0;  // a subtune's frames count from its init
  EXPECT_EQ(stop_status_of([&] { play(0, ""); }), base::EXIT_NO_PLAY);
  EXPECT_EQ(play(0, ""), RunResult::returned);
}

// Two raster handlers that hand over to each other, the first at line $20, the second at
// $80: each comes when the beam gets to its line (and sees it there), once a frame.
TEST_F(InvokeTest, ARasterChainCallsEachHandlerAtItsLineOncePerFrame) {
  fields.play_address = 0;
  if (!load(R"(
        * = $2000
h1      lda $d012       ; the line it runs at
        sta $52
        lda #$80        ; the next interrupt lower down
        sta $d012
        lda #<h2
        sta $0314
        inc $50
        inc $d019
        rti
h2      lda $d012
        sta $53
        lda #$20        ; back to the top for the next frame
        sta $d012
        lda #<h1
        sta $0314
        inc $51
        inc $d019
        rti
)"))
    GTEST_SKIP() << "no 64tass";
  restart_clock();
  m().contents[0x01] = 0x37;
  m().contents[0x0314] = 0x00, m().contents[0x0315] = 0x20;
  chip(0xd012, 0x20);
  chip(0xd01a, 0x01);
  EXPECT_EQ(play(0, ""), RunResult::returned);
  EXPECT_EQ(play(0, ""), RunResult::returned);
  EXPECT_EQ(m().contents[0x50], 2);
  EXPECT_EQ(m().contents[0x51], 2);
  EXPECT_EQ(m().contents[0x52], 0x20);
  EXPECT_EQ(m().contents[0x53], 0x80);
  // With the raster interrupt off (and CIA 1's timer stopped) no IRQ comes.
  chip(0xd01a, 0x00);
  EXPECT_EQ(play(0, ""), RunResult::returned);
  EXPECT_EQ(m().contents[0x50], 2);
  EXPECT_EQ(m().contents[0x51], 2);
}

TEST_F(InvokeTest, BudgetsComeFromTheSettings) {
  // A 3-cycle loop: 1000 cycles cover 333 rounds, the 334th can't be afforded.
  settings.init_cycles = 1000;
  settings.play_cycles = 2;
  EXPECT_EQ(stop_status_of([&] { init(0x1004, 0); }), base::EXIT_CYCLES);
  EXPECT_NE(printed().find("init routine"), std::string::npos);
  EXPECT_EQ(calls().last_stop_pc, 0x1004);
  session().session.settings.force = true;
  EXPECT_EQ(play(0x1000, ""), RunResult::cycles);  // STA $40 costs 2, RTS 6
  EXPECT_EQ(calls().last_stop_pc, 0x1002);
  EXPECT_EQ(calls().last_stop_opcode, 0x60);
}

// The line names the opcode and the address after it, as a 16-bit address.
TEST_F(InvokeTest, IllegalOpcodeLineOfARoutineRun) {
  load_program(m(), 0xffff, {0x9e});
  EXPECT_EQ(relocation::run_routine(calls(), m(), 0xffff, 0, 100), RunResult::illegal);
  EXPECT_EQ(printed(), "Illegal opcode: $9e (PC = $0000)\n");
  EXPECT_EQ(calls().last_stop_pc, 0xffff);
  EXPECT_EQ(calls().last_stop_opcode, 0x9e);
}

TEST_F(InvokeTest, UndocumentedOpcodesRunOnlyWhenAsked) {
  const std::vector<uint8_t> stable = {
      0x07, 0x17, 0x0f, 0x1f, 0x1b, 0x03, 0x13, 0x27, 0x37, 0x2f, 0x3f, 0x3b, 0x23, 0x33, 0x47,
      0x57, 0x4f, 0x5f, 0x5b, 0x43, 0x53, 0x67, 0x77, 0x6f, 0x7f, 0x7b, 0x63, 0x73, 0x87, 0x97,
      0x8f, 0x83, 0xa7, 0xb7, 0xaf, 0xbf, 0xa3, 0xb3, 0xc7, 0xd7, 0xcf, 0xdf, 0xdb, 0xc3, 0xd3,
      0xe7, 0xf7, 0xef, 0xff, 0xfb, 0xe3, 0xf3, 0x0b, 0x2b, 0x4b, 0x6b, 0xcb, 0xeb};
  for (bool requested : {false, true}) {
    session().session.settings.undocumented = requested;
    for (uint8_t opcode : stable) {
      SCOPED_TRACE(testing::Message() << std::hex << +opcode << (requested ? " requested" : ""));
      load_program(m(), 0x2000, {opcode, 0x40, 0x00, 0x00});
      const RunResult result = relocation::run_routine(calls(), m(), 0x2000, 0, 100);
      if (requested) {
        EXPECT_NE(result, RunResult::illegal);
        EXPECT_EQ(printed(), "");
      } else {
        EXPECT_EQ(result, RunResult::illegal);
        char want[64];
        std::snprintf(want, sizeof want, "Illegal opcode: $%02x (PC = $2001)\n", opcode);
        EXPECT_EQ(printed(), want);
        EXPECT_EQ(calls().last_stop_opcode, opcode);
        EXPECT_EQ(calls().last_stop_pc, 0x2000);
      }
    }
  }
}

// While the calls have an analysis the runs carry lists; without it they run plain.
TEST_F(InvokeTest, RunsAreTrackedWhileTheAnalysisIsAlive) {
  relocation_test::Steps& s = session();
  auto analysis = std::make_unique<tracking::Analysis>(
      s.session.report, tracking::AnalysisSettings{.rules = {.reloc_start = 0x1000,
                                                             .reloc_end = 0x10ff,
                                                             .zp_reloc_enabled = true,
                                                             .verbosity = 0},
                                                   .memory_limit = std::size_t{1} << 30});
  analysis->facts.create_table(0x1000, static_cast<uint16_t>(routines.size()));
  tracking::load_tracked(*analysis, s.a(), routines.data(), 0x1000, static_cast<uint16_t>(routines.size()));
  s.calls.analysis = analysis.get();
  EXPECT_EQ(relocation::run_routine(s.calls, s.a(), 0x100b, 0, 100), RunResult::returned);
  ASSERT_NE(s.a().sources[0x41], nullptr);
  EXPECT_EQ(s.a().sources[0x41]->offset, 0x100c - 0x1000 + 2);  // LDA's operand byte
  EXPECT_EQ(s.a().sources[0x41]->rest, nullptr);

  load_program(s.b(), 0x1000, routines);
  s.calls.analysis = nullptr;
  analysis.reset();
  EXPECT_EQ(relocation::run_routine(s.calls, s.b(), 0x100b, 0, 100), RunResult::returned);
  EXPECT_EQ(s.b().contents[0x41], 0x12);
  EXPECT_EQ(s.b().sources[0x41], nullptr);
  EXPECT_EQ(printed(), "");
}

// With CIA 1's timer A running with its interrupt enabled, the handler runs once per
// underflow, every latch + 1 cycles: half a PAL frame gives two a frame (the first
// after half a frame), the 60 Hz latch seven in six frames; masked, none.
TEST_F(InvokeTest, TheTimerRateDecidesTheCallsPerFrame) {
  fields.play_address = 0;
  if (!load(R"(
        * = $2000
        inc $50
        lda $dc0d       ; acknowledges
        rti
)"))
    GTEST_SKIP() << "no 64tass";
  m().contents[0x01] = 0x37;
  m().contents[0x0314] = 0x00, m().contents[0x0315] = 0x20;
  const struct {
    uint16_t latch;
    uint8_t mask;
    int frames, calls;
  } cases[] = {{9827, 0x81, 3, 5}, {0x4025, 0x81, 5, 5}, {0x4025, 0x81, 6, 7}, {0x4025, 0x01, 3, 0}};
  for (const auto& c : cases) {
    restart_clock();
    chip(0xdc0d, 0x7f), chip(0xdc0d, c.mask);
    chip(0xdc04, static_cast<uint8_t>(c.latch)), chip(0xdc05, static_cast<uint8_t>(c.latch >> 8));
    chip(0xdc0e, 0x11);
    m().contents[0x50] = 0;
    for (int f = 0; f < c.frames; ++f) EXPECT_EQ(play(0, ""), RunResult::returned);
    EXPECT_EQ(m().contents[0x50], c.calls) << c.latch << " " << c.frames;
    printed();
  }
}

// While a timer of CIA 2 runs with its NMI enabled and the NMI vector holds a handler,
// each underflow (every latch + 1 cycles) is an NMI, at most --nmi-calls a frame, each
// with the --nmi-cycles budget; the IRQ vector may hold none.
// $2000: E6 52     INC $52     a 16-bit count of the calls
// $2002: D0 02     BNE $2006
// $2004: E6 53     INC $53
// $2006: 40        RTI
TEST_F(InvokeTest, NmisFollowCia2sTimers) {
  fields.play_address = 0;
  const std::vector<uint8_t> handler = {0xe6, 0x52, 0xd0, 0x02, 0xe6, 0x53, 0x40};
  std::copy(handler.begin(), handler.end(), m().contents.begin() + 0x2000);
  m().contents[0x01] = 0x37;
  m().contents[0x0314] = 0x31, m().contents[0x0315] = 0xea;
  m().contents[0x0318] = 0x00, m().contents[0x0319] = 0x20;
  // A PAL frame is 19656 cycles: a latch of 1000 gives 19 or 20 NMIs a frame, 196 in ten.
  const struct {
    const char* name;
    uint8_t mask, control_a, control_b;
    uint16_t latch_a, latch_b;
    int frames, calls;
  } cases[] = {
      {"timer A", 0x81, 0x01, 0x00, 1000, 0xffff, 10, 196},
      {"timer A, one frame", 0x81, 0x11, 0x00, 1000, 0xffff, 1, 19},
      {"timer B on cycles", 0x82, 0x00, 0x01, 0xffff, 4914, 3, 11},
      {"timer B on A's underflows", 0x82, 0x01, 0x41, 100, 49, 5, 19},
      {"A and B", 0x83, 0x01, 0x01, 9828, 19656, 4, 10},
      {"A without its NMI", 0x82, 0x01, 0x00, 1000, 1000, 3, 0},
      {"mask cleared", 0x01, 0x01, 0x00, 1000, 1000, 3, 0},
      {"A stopped", 0x81, 0x00, 0x01, 1000, 1000, 3, 0},
      {"B waits for CNT", 0x82, 0x00, 0x21, 1000, 1000, 3, 0},
      {"one-shot, never restarted", 0x81, 0x09, 0x00, 1000, 1000, 1, 1},
      {"a latch of 0, at most --nmi-calls (200)", 0x81, 0x01, 0x00, 0, 0, 2, 400},
  };
  const auto start = [&](uint8_t mask, uint8_t control_a, uint8_t control_b, uint16_t latch_a, uint16_t latch_b) {
    restart_clock();
    chip(0xdd0e, 0x00), chip(0xdd0f, 0x00);
    chip(0xdd0d, 0x7f), chip(0xdd0d, mask);
    chip(0xdd04, static_cast<uint8_t>(latch_a)), chip(0xdd05, static_cast<uint8_t>(latch_a >> 8));
    chip(0xdd06, static_cast<uint8_t>(latch_b)), chip(0xdd07, static_cast<uint8_t>(latch_b >> 8));
    chip(0xdd0e, control_a), chip(0xdd0f, control_b);
    m().contents[0x52] = 0, m().contents[0x53] = 0;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.mask, c.control_a, c.control_b, c.latch_a, c.latch_b);
    for (int f = 0; f < c.frames; ++f) {
      if (c.calls == 0) {
        EXPECT_EQ(stop_status_of([&] { play(0, ""); }), base::EXIT_NO_PLAY);  // nothing to call
        break;
      }
      EXPECT_EQ(play(0, ""), RunResult::returned);
    }
    EXPECT_EQ(m().contents[0x53] << 8 | m().contents[0x52], c.calls);
    printed();
  }
  // INC, a taken BNE and RTI cost 14 cycles.
  start(0x81, 0x01, 0x00, 4000, 0xffff);
  session().session.settings.nmi_cycles = 13;
  EXPECT_EQ(stop_status_of([&] { play(0, ""); }), base::EXIT_CYCLES);
  EXPECT_EQ(printed(), "Fatal Error: Max cycles exhausted during playroutine. Infinite loop?\n");
  // KERNAL banked out: the NMI comes through $fffa; a latch of 4000 gives four in the
  // first frame.
  session().session.settings.nmi_cycles = 14;
  start(0x81, 0x01, 0x00, 4000, 0xffff);
  m().contents[0x01] = 0x35;
  m().contents[0xfffa] = 0x00, m().contents[0xfffb] = 0x20;
  EXPECT_EQ(play(0, ""), RunResult::returned);
  EXPECT_EQ(m().contents[0x52], 4);
}

// The flags tell a handler its source: $d019 bit 7 the raster, CIA 1's ICR its timer,
// CIA 2's which of its timers fired; the handler acknowledges, and each source comes at
// its own cycles, the raster at line $80, CIA 1 every 4915 cycles, CIA 2's A every 9829
// and B every 15001.
TEST_F(InvokeTest, TheFlagsTellTheHandlerItsSource) {
  fields.play_address = 0;
  const auto tune = load(R"(
        * = $2000
irq     lda $d019
        bmi raster
        lda $dc0d       ; acknowledges the timer
        inc $54
        rti
raster  sta $d019       ; acknowledges the raster
        inc $55
        rti
nmi     lda $dd0d
        lsr a
        bcs timer_a
        inc $56
        rti
timer_a inc $57
        rti
)");
  if (!tune) GTEST_SKIP() << "no 64tass";
  restart_clock();
  m().contents[0x01] = 0x37;
  m().contents[0x0314] = 0x00, m().contents[0x0315] = 0x20;
  m().contents[0x0318] = static_cast<uint8_t>(tune->at("nmi")), m().contents[0x0319] = 0x20;
  chip(0xd012, 0x80), chip(0xd01a, 0x01);
  chip(0xdc0d, 0x81), chip(0xdc04, 0x32), chip(0xdc05, 0x13), chip(0xdc0e, 0x11);
  chip(0xdd0d, 0x83), chip(0xdd04, 0x64), chip(0xdd05, 0x26), chip(0xdd0e, 0x11);
  chip(0xdd06, 0x98), chip(0xdd07, 0x3a), chip(0xdd0f, 0x11);
  for (int f = 0; f < 2; ++f) EXPECT_EQ(play(0, ""), RunResult::returned);
  EXPECT_EQ(m().contents[0x55], 2);
  EXPECT_EQ(m().contents[0x54], 7);
  EXPECT_EQ(m().contents[0x57], 3);
  EXPECT_EQ(m().contents[0x56], 2);
  // The raster interrupt off: CIA 1's timer alone, four times in the third frame.
  chip(0xd01a, 0x00);
  EXPECT_EQ(play(0, ""), RunResult::returned);
  EXPECT_EQ(m().contents[0x54], 11);
  EXPECT_EQ(m().contents[0x55], 2);
}

// An IRQ waits while the main level has I set and comes right after its CLI; an NMI
// comes at its cycle in the middle of an IRQ handler, which then goes on where it
// stopped, with its registers.
TEST_F(InvokeTest, InterruptsComeInCycleOrderOnTheClock) {
  fields.play_address = 0;
  settings.init_cycles = 200;
  const auto tune = load(R"(
        * = $2000
init    lda #<irq
        sta $0314
        lda #>irq
        sta $0315
        lda #<nmi
        sta $0318
        lda #>nmi
        sta $0319
        sei
main    lda $d012       ; I set up to line $40
        cmp #$40
        bne main
        inc opened
        cli
idle    jmp idle
irq     lda $d012       ; the line the IRQ comes at
        sta irq_line
        lda opened
        sta irq_saw
        ldx #0
count   inx             ; some 2000 cycles
        stx progress
        nop
        cpx #200
        bne count
        stx done
        inc $d019
        rti
nmi     lda nmi_saw
        bne +
        lda progress    ; how far the IRQ handler had got
        sta nmi_saw
+       ldx #$ff
        lda $dd0d
        rti
opened  .byte 0
irq_line .byte 0
irq_saw .byte 0
progress .byte 0
done    .byte 0
nmi_saw .byte 0
)");
  if (!tune) GTEST_SKIP() << "no 64tass";
  m().contents[0x01] = 0x37;
  restart_clock();
  chip(0xd012, 0x10), chip(0xd01a, 0x01);
  EXPECT_EQ(init(0x2000, 0), RunResult::returned);
  ASSERT_TRUE(m().main_level.active);
  ASSERT_LT(m().video.cycle, 1000u);  // the main level waits with I set, before line $10
  // CIA 2's timer A underflows 5000 cycles from here, while the IRQ handler counts.
  chip(0xdd0d, 0x81), chip(0xdd04, 0x87), chip(0xdd05, 0x13), chip(0xdd0e, 0x11);
  EXPECT_EQ(play(0, ""), RunResult::returned);
  const auto at = [&](const char* label) { return m().contents[tune->at(label)]; };
  EXPECT_EQ(at("irq_saw"), 1);  // after the CLI
  EXPECT_EQ(at("irq_line"), 0x40);
  EXPECT_GT(at("nmi_saw"), 0);
  EXPECT_LT(at("nmi_saw"), 200);
  EXPECT_EQ(at("done"), 200);
  EXPECT_EQ(printed(), "");
}

// An init of a tune without a play address that waits for raster line $80 and then for
// line 256 ($d011 bit 7) returns when the beam gets there: 256 lines of 63 cycles on PAL,
// of 65 on NTSC. With a play address the registers stay as written and the wait never ends.
// $2000: AD 12 D0  LDA $D012
// $2003: C9 80     CMP #$80
// $2005: D0 F9     BNE $2000
// $2007: AD 11 D0  LDA $D011
// $200A: 10 FB     BPL $2007
// $200C: 85 58     STA $58
// $200E: 60        RTS
TEST(InitRaster, AnInitThatWaitsForARasterLineReturns) {
  const std::vector<uint8_t> wait = {0xad, 0x12, 0xd0, 0xc9, 0x80, 0xd0, 0xf9, 0xad,
                                     0x11, 0xd0, 0x10, 0xfb, 0x85, 0x58, 0x60};
  const struct {
    const char* name;
    uint16_t play, flags;
    uint64_t line_cycles;
  } cases[] = {{"PAL", 0, 0x0014, 63}, {"NTSC", 0, 0x0018, 65}, {"with a play address", 0x1003, 0x0014, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::PsidFields fields;
    fields.load_address = fields.embedded_load = fields.init_address = 0x2000;
    fields.play_address = c.play;
    fields.flags = c.flags;
    base::Settings settings;
    settings.init_cycles = 100000;
    const auto session = relocation_test::parsed_session(settings, testsupport::make_psid(fields, wait));
    emu::Machine& m = session->a();
    load_program(m, 0x2000, wait);
    m.contents[0xd011] = 0x1b;
    relocation::set_system_environment(m, session->tune.info, 0x2000);
    if (c.line_cycles == 0) {
      EXPECT_EQ(stop_status_of([&] { relocation::call_init(session->calls, m, 0x2000, 0); }), base::EXIT_CYCLES);
      continue;
    }
    EXPECT_EQ(relocation::call_init(session->calls, m, 0x2000, 0), RunResult::returned);
    EXPECT_EQ(m.contents[0x58], 0x9b);  // bit 8 of the line over the bits the tune wrote
    EXPECT_EQ(session->calls.last_stop_pc, 0x200e);
    // The run ended a few instructions after the beam reached line 256.
    EXPECT_GE(m.video.cycle, 256 * c.line_cycles);
    EXPECT_LT(m.video.cycle, 256 * c.line_cycles + 20);
    EXPECT_EQ(m.contents[0xd012], 0x00);  // the compare line the tune never wrote
  }
}

}  // namespace
