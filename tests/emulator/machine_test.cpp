// The machine without tracking: loading, budget boundaries, where a run stops, access
// maps, address wrapping, the stack near empty, self-modifying code and decimal mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "c64/memory.h"
#include "emulator/machine.h"
#include "support/capture.h"
#include "support/emu_program.h"

namespace {

using emu::Registers;
using emu::RunResult;
using testsupport::load_program;
using testsupport::start_at;

class MachineTest : public ::testing::Test {
 protected:
  base::Zeroed<emu::Machine> owned = testsupport::fresh_machine();
  emu::Machine& m = *owned;

  RunResult run(Registers& regs, int budget) { return emu::run_plain(m, regs, budget, false); }
  // A routine call: A given, X = Y = 0, empty stack, P = 0.
  RunResult call(uint16_t pc, uint8_t a, int budget) {
    Registers regs = emu::call_registers(pc, a);
    return run(regs, budget);
  }
};

TEST_F(MachineTest, LoadFillsThePlaAreaAndKeepsTheMaps) {
  m.read_map[0x1234] = 1;
  m.written_map[0x4321] = 1;
  m.contents[0x5000] = 0x77;
  load_program(m, 0xea80, {0xa9, 0x01});  // covers $ea80-$ea81 of the PLA area
  EXPECT_EQ(m.contents[0xea30], 0x00);
  EXPECT_EQ(m.contents[0xea31], 0x68);
  EXPECT_EQ(m.contents[0xea7f], 0x68);
  EXPECT_EQ(m.contents[0xea80], 0xa9);
  EXPECT_EQ(m.contents[0xea81], 0x01);
  EXPECT_EQ(m.contents[0xea86], 0x68);
  EXPECT_EQ(m.contents[0xea87], 0x00);
  EXPECT_EQ(m.contents[0x5000], 0x00);
  EXPECT_EQ(m.read_map[0x1234], 1);
  EXPECT_EQ(m.written_map[0x4321], 1);
  EXPECT_EQ(m.sources[0xea80], nullptr);  // a plain load: empty lists

  load_program(m, 0x1000, {});
  int nonzero = 0;
  for (unsigned a = 0; a < 0x10000; ++a) nonzero += m.contents[a] != 0;
  EXPECT_EQ(nonzero, 0xea86 - 0xea31 + 1);
}

// Where a run ends when the budget falls just short, and what it has flagged by then.
struct BudgetCase {
  const char* name;
  std::vector<uint8_t> program;  // at $1000
  uint8_t p;
  int budget;
  RunResult result;
  uint16_t stop_pc;
  std::vector<uint16_t> flagged, not_flagged;  // read map
};

TEST_F(MachineTest, BudgetBoundaries) {
  using enum RunResult;
  const std::vector<BudgetCase> cases = {
      // LDA ($20),Y; pointer $20/$21 -> $3000
      {"lda izy 5", {0xb1, 0x20}, 0, 5, cycles, 0x1002, {0x1001, 0x20, 0x21, 0x3000, 0x1002}, {}},
      {"lda izy 4", {0xb1, 0x20}, 0, 4, cycles, 0x1000, {0x1000}, {0x1001, 0x20, 0x3000}},
      // BNE +5 with Z clear: the offset is read before the second test
      {"taken branch 2", {0xd0, 0x05}, 0, 2, cycles, 0x1000, {0x1001}, {0x1007}},
      {"taken branch 3", {0xd0, 0x05}, 0, 3, cycles, 0x1007, {0x1001, 0x1007}, {}},
      // BEQ +5 with Z clear: not taken, the offset is never read
      {"untaken branch 2", {0xf0, 0x05}, 0, 2, cycles, 0x1002, {0x1002}, {0x1001}},
      {"untaken branch 1", {0xf0, 0x05}, 0, 1, cycles, 0x1000, {}, {0x1001, 0x1002}},
      // CLC fetches the next opcode before its budget test
      {"clc 1", {0x18, 0xea}, 0, 1, cycles, 0x1000, {0x1001}, {0x1002}},
      // ASL A and NOP test first
      {"asl a 1", {0x0a, 0xea}, 0, 1, cycles, 0x1000, {}, {0x1001}},
      {"brk 6", {0x00}, 0, 6, cycles, 0x1000, {0x1000}, {}},
      {"brk 7", {0x00}, 0, 7, brk, 0x1000, {0x1000}, {}},
      // JSR $2000 writes its return address, then finds the budget short
      {"jsr 5", {0x20, 0x00, 0x20}, 0, 5, cycles, 0x1000, {}, {0x1001, 0x1002, 0x2000}},
      // ADC #$01 with D set: the operand is read and the next opcode fetched before the
      // test for the extra cycle
      {"decimal adc 3", {0x69, 0x01, 0xea}, 0x08, 3, cycles, 0x1000, {0x1001, 0x1002}, {0x1003}},
      {"decimal adc 4", {0x69, 0x01, 0xea}, 0x08, 4, cycles, 0x1002, {0x1002}, {0x1003}},
      {"binary adc 3", {0x69, 0x01, 0xea}, 0x00, 3, cycles, 0x1002, {0x1002}, {0x1003}},
      // SBC #$01 with D set: the same
      {"decimal sbc 3", {0xe9, 0x01, 0xea}, 0x08, 3, cycles, 0x1000, {0x1001, 0x1002}, {0x1003}},
      // PLA on the empty stack: next opcode fetch, budget test, then the empty-stack end
      {"pla empty 4", {0x68, 0xea}, 0, 4, returned, 0x1000, {0x1001}, {}},
      {"pla empty 3", {0x68, 0xea}, 0, 3, cycles, 0x1000, {0x1001}, {}},
      {"rts empty 5", {0x60}, 0, 5, cycles, 0x1000, {}, {}},
      {"rts empty 6", {0x60}, 0, 6, returned, 0x1000, {}, {0x1001}},
      {"illegal 0", {0x02}, 0, 0, illegal, 0x1000, {0x1000}, {0x1001}},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(c.name);
    load_program(m, 0x1000, c.program);
    m.contents[0x20] = 0x00, m.contents[0x21] = 0x30, m.contents[0x3000] = 0x5a;
    m.read_map.fill(0);
    Registers regs = start_at(0x1000);
    regs.p = c.p;
    EXPECT_EQ(run(regs, c.budget), c.result);
    EXPECT_EQ(regs.pc, c.stop_pc);
    EXPECT_EQ(regs.opcode, m.contents[c.stop_pc]);
    EXPECT_EQ(m.read_map[0x1000], 1);  // the entry opcode is flagged before any test
    for (uint16_t a : c.flagged) EXPECT_EQ(m.read_map[a], 1) << std::hex << a;
    for (uint16_t a : c.not_flagged) EXPECT_EQ(m.read_map[a], 0) << std::hex << a;
  }
  // What the runs that stopped short left undone.
  load_program(m, 0x1000, {0xb1, 0x20});
  Registers regs = start_at(0x1000);
  run(regs, 4);
  EXPECT_EQ(regs.a, 0);
  load_program(m, 0x1000, {0x20, 0x00, 0x20});
  regs = start_at(0x1000);
  run(regs, 5);
  EXPECT_EQ(regs.s, 0xff);  // S moves only once the budget allows; the bytes are written
  EXPECT_EQ(m.contents[0x1ff], 0x10);
  EXPECT_EQ(m.contents[0x1fe], 0x02);
  for (uint8_t opcode : {0x69, 0xe9}) {  // ADC / SBC #$01 with D set and 3 cycles
    load_program(m, 0x1000, {opcode, 0x01, 0xea});
    regs = start_at(0x1000);
    regs.a = 0x42, regs.p = 0x08;
    run(regs, 3);
    EXPECT_EQ(regs.a, 0x42);
    EXPECT_EQ(regs.p, 0x08);
  }
}

// A run that stops on its budget goes on exactly when resumed from the registers it left:
// stopped at any cycle, or in steps of a few cycles, it ends as one run does. The stops
// in the middle of JSR, of a taken branch, of decimal ADC and of the instructions that
// fetch first are all met.
// $1000: F8        SED
// $1001: 18        CLC
// $1002: A9 15     LDA #$15
// $1004: 69 27     ADC #$27     decimal: one cycle more
// $1006: D8        CLD
// $1007: 20 10 10  JSR $1010
// $100A: 48        PHA
// $100B: 68        PLA
// $100C: 85 40     STA $40
// $100E: 60        RTS          ends on the empty stack
// $1010: A2 03     LDX #$03
// $1012: CA        DEX
// $1013: D0 FD     BNE $1012
// $1015: 60        RTS
TEST_F(MachineTest, ABudgetStopResumesExactly) {
  const std::vector<uint8_t> program = {0xf8, 0x18, 0xa9, 0x15, 0x69, 0x27, 0xd8, 0x20, 0x10, 0x10, 0x48,
                                        0x68, 0x85, 0x40, 0x60, 0x00, 0xa2, 0x03, 0xca, 0xd0, 0xfd, 0x60};
  const auto state = [&](const Registers& regs) {
    std::array<uint8_t, 262> s{m.contents[0x40], regs.a, regs.x, regs.y, regs.s, regs.p};
    std::copy(m.contents.begin() + 0x100, m.contents.begin() + 0x200, s.begin() + 6);
    return s;
  };
  load_program(m, 0x1000, program);
  Registers regs = start_at(0x1000);
  ASSERT_EQ(run(regs, 1000), RunResult::returned);
  const auto whole = state(regs);
  EXPECT_EQ(m.contents[0x40], 0x42);
  for (int first = 0; first < 60; ++first) {
    SCOPED_TRACE(first);
    load_program(m, 0x1000, program);
    regs = start_at(0x1000);
    if (run(regs, first) == RunResult::cycles) {
      EXPECT_EQ(run(regs, 1000), RunResult::returned);
    }
    EXPECT_EQ(state(regs), whole);
  }
  for (int step = 6; step <= 11; ++step) {  // 6: the dearest instruction here
    SCOPED_TRACE(step);
    load_program(m, 0x1000, program);
    regs = start_at(0x1000);
    int runs = 0;
    while (run(regs, step) == RunResult::cycles) ASSERT_LT(++runs, 100);
    EXPECT_EQ(state(regs), whole);
  }
}

// The run loop prints nothing: the registers say where and at which opcode it stopped.
TEST_F(MachineTest, IllegalOpcodeStopsAtItself) {
  load_program(m, 0x1234, {0x02});
  Registers regs = emu::call_registers(0x1234, 0x5a);
  EXPECT_EQ(testsupport::capture_stdout([&] { EXPECT_EQ(run(regs, 0), RunResult::illegal); }), "");
  EXPECT_EQ(regs.pc, 0x1234);
  EXPECT_EQ(regs.opcode, 0x02);
  EXPECT_EQ(regs.a, 0x5a);

  load_program(m, 0xffff, {0x9e});  // at the top of memory
  regs = start_at(0xffff);
  EXPECT_EQ(run(regs, 100), RunResult::illegal);
  EXPECT_EQ(regs.pc, 0xffff);
  EXPECT_EQ(regs.opcode, 0x9e);

  // LDA #$01; JAM: the stop comes at the second instruction
  load_program(m, 0x1000, {0xa9, 0x01, 0x12});
  regs = start_at(0x1000);
  EXPECT_EQ(run(regs, 100), RunResult::illegal);
  EXPECT_EQ(regs.pc, 0x1002);
  EXPECT_EQ(regs.opcode, 0x12);
  EXPECT_EQ(regs.a, 0x01);
}

TEST_F(MachineTest, AccessMaps) {
  // $1000: 8D 18 D4  STA $D418
  // $1003: EE 00 20  INC $2000
  // $1006: AD 00 30  LDA $3000
  // $1009: 04 40     NOP $40      (undocumented: operand only)
  // $100B: 1C 00 50  NOP $5000,X  (undocumented: operands only)
  // $100E: 80 60     NOP #$60     (operand skipped unread)
  // $1010: 48        PHA
  // $1011: 68        PLA
  // $1012: 00        BRK
  load_program(m, 0x1000, {0x8d, 0x18, 0xd4, 0xee, 0x00, 0x20, 0xad, 0x00, 0x30, 0x04, 0x40,
                           0x1c, 0x00, 0x50, 0x80, 0x60, 0x48, 0x68, 0x00});
  EXPECT_EQ(call(0x1000, 0x33, 1000), RunResult::brk);
  EXPECT_EQ(m.contents[0xd418], 0x33);
  EXPECT_EQ(m.written_map[0xd418], 1);
  EXPECT_EQ(m.read_map[0xd418], 0);
  EXPECT_EQ(m.read_map[0x2000], 1);
  EXPECT_EQ(m.written_map[0x2000], 1);
  EXPECT_EQ(m.read_map[0x3000], 1);
  EXPECT_EQ(m.written_map[0x3000], 0);
  for (uint16_t a = 0x1000; a <= 0x1012; ++a) EXPECT_EQ(m.read_map[a], a != 0x100f) << std::hex << a;
  EXPECT_EQ(m.read_map[0x40], 0);
  EXPECT_EQ(m.read_map[0x5000], 0);
  EXPECT_EQ(m.read_map[0x60], 0);
  int flagged = 0;
  for (unsigned a = 0x100; a < 0x200; ++a) flagged += m.read_map[a] + m.written_map[a];
  EXPECT_EQ(flagged, 0);  // stack traffic flags nothing
  int written = 0;
  for (unsigned a = 0; a < 0x10000; ++a) written += m.written_map[a];
  EXPECT_EQ(written, 2);
}

// Effective addresses at the edges of the zero page and of memory.
TEST_F(MachineTest, Wrapping) {
  struct Case {
    const char* name;
    std::vector<uint8_t> program;  // at $1000, ends in BRK
    uint8_t x, y;
    uint16_t read_at;  // where the loaded $5a comes from
  };
  const std::vector<Case> cases = {
      {"lda ($ff),y: pointer at $00ff/$0000", {0xb1, 0xff, 0x00}, 0, 0x01, 0x4001},
      {"lda ($f0,x): pointer at $0010/$0011", {0xa1, 0xf0, 0x00}, 0x20, 0, 0x4000},
      {"lda $fff0,x reads $0010", {0xbd, 0xf0, 0xff, 0x00}, 0x20, 0, 0x0010},
      {"lda $f0,x reads $0010", {0xb5, 0xf0, 0x00}, 0x20, 0, 0x0010},
      {"ldx $f0,y reads $0010", {0xb6, 0xf0, 0x8a, 0x00}, 0, 0x20, 0x0010},  // LDX; TXA
      {"lda $10ff,x crosses a page at no cost", {0xbd, 0xff, 0x10, 0x00}, 0x01, 0, 0x1100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_program(m, 0x1000, c.program);
    m.contents[0xff] = 0x00, m.contents[0x00] = 0x40;  // pointer $00ff/$0000 -> $4000
    m.contents[0x10] = 0x00, m.contents[0x11] = 0x40;  // pointer $0010/$0011 -> $4000
    m.contents[c.read_at] = 0x5a;
    Registers regs = start_at(0x1000);
    regs.x = c.x, regs.y = c.y;
    EXPECT_EQ(run(regs, 100), RunResult::brk);
    EXPECT_EQ(regs.a, 0x5a);
  }

  // STA $F0,X with X = $20 writes $0010
  load_program(m, 0x1000, {0x95, 0xf0, 0x00});
  Registers regs = start_at(0x1000);
  regs.a = 0x77, regs.x = 0x20;
  run(regs, 100);
  EXPECT_EQ(m.contents[0x0010], 0x77);
  EXPECT_EQ(m.written_map[0x0010], 1);

  // JMP ($30FF) takes the high byte from $3100
  load_program(m, 0x1000, {0x6c, 0xff, 0x30});
  m.contents[0x30ff] = 0x34, m.contents[0x3100] = 0x12, m.contents[0x3000] = 0x56;
  regs = start_at(0x1000);
  run(regs, 100);
  EXPECT_EQ(regs.pc, 0x1234);

  // BNE +$7F at $FFF0 continues at $0071
  load_program(m, 0xfff0, {0xd0, 0x7f});
  regs = start_at(0xfff0);
  run(regs, 100);
  EXPECT_EQ(regs.pc, 0x0071);

  // LDA $xx00 at $FFFE: the second operand byte comes from $0000
  load_program(m, 0xfffe, {0xad, 0x00});
  m.contents[0x0000] = 0x20, m.contents[0x2000] = 0x99;
  regs = start_at(0xfffe);
  run(regs, 100);
  EXPECT_EQ(regs.a, 0x99);
  EXPECT_EQ(regs.pc, 0x0001);
  EXPECT_EQ(m.read_map[0x0000], 1);
}

TEST_F(MachineTest, StackNearEmpty) {
  using enum RunResult;
  struct Case {
    const char* name;
    std::vector<uint8_t> program;  // at $1000
    uint8_t s;
    RunResult result;
    uint16_t stop_pc;
    uint8_t s_after;
    uint8_t a_after, p_after;
  };
  // The stack page holds $01FD = $c3, $01FE = $33, $01FF = $20: P, then $2033.
  const std::vector<Case> cases = {
      {"rts with two bytes", {0x60}, 0xfd, brk, 0x2034, 0xff, 0x11, 0x00},
      {"rts with one byte", {0x60}, 0xfe, returned, 0x1000, 0xfe, 0x11, 0x00},
      {"rti with three bytes", {0x40}, 0xfc, brk, 0x2033, 0xff, 0x11, 0xc3},
      {"rti with two bytes", {0x40}, 0xfd, returned, 0x1000, 0xfd, 0x11, 0x00},
      {"pla with one byte", {0x68, 0x00}, 0xfe, brk, 0x1001, 0xff, 0x20, 0x00},
      {"pla on empty", {0x68, 0x00}, 0xff, returned, 0x1000, 0xff, 0x11, 0x00},
      {"plp on empty", {0x28, 0x00}, 0xff, returned, 0x1000, 0xff, 0x11, 0x00},
      {"jsr at s=0 wraps", {0x20, 0x00, 0x30}, 0x00, brk, 0x3000, 0xfe, 0x11, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_program(m, 0x1000, c.program);
    m.contents[0x1fd] = 0xc3, m.contents[0x1fe] = 0x33, m.contents[0x1ff] = 0x20;
    Registers regs = start_at(0x1000);
    regs.s = c.s, regs.a = 0x11;
    EXPECT_EQ(run(regs, 100), c.result);
    EXPECT_EQ(regs.pc, c.stop_pc);
    EXPECT_EQ(regs.s, c.s_after);
    EXPECT_EQ(regs.a, c.a_after);
    EXPECT_EQ(regs.p, c.p_after);
  }
  EXPECT_EQ(m.contents[0x100], 0x10);  // the JSR at S = 0: high byte at $0100, low at $01FF
  EXPECT_EQ(m.contents[0x1ff], 0x02);

  // PHP pushes P unchanged, PLP loads all eight bits.
  load_program(m, 0x1000, {0x08, 0xa9, 0xff, 0x48, 0x28, 0x00});  // PHP; LDA #$FF; PHA; PLP; BRK
  Registers regs = start_at(0x1000);
  regs.p = 0xc3;
  run(regs, 100);
  EXPECT_EQ(m.contents[0x1ff], 0xc3);
  EXPECT_EQ(regs.p, 0xff);

  // Into the PLA area with an empty stack: the first PLA returns, after its next-opcode fetch.
  load_program(m, 0x1000, {0x4c, 0x31, 0xea});  // JMP $EA31
  regs = start_at(0x1000);
  EXPECT_EQ(run(regs, 100), returned);
  EXPECT_EQ(regs.pc, 0xea31);
  EXPECT_EQ(regs.opcode, 0x68);
  EXPECT_EQ(m.read_map[0xea31], 1);
  EXPECT_EQ(m.read_map[0xea32], 1);
  EXPECT_EQ(m.read_map[0xea33], 0);
}

TEST_F(MachineTest, StoreIntoTheNextOpcode) {
  // $1000: A9 E8     LDA #$E8     (INX)
  // $1002: 8D 05 10  STA $1005
  // $1005: C8        INY          this visit still runs INY
  // $1006: 00        BRK
  load_program(m, 0x1000, {0xa9, 0xe8, 0x8d, 0x05, 0x10, 0xc8, 0x00});
  Registers regs = start_at(0x1000);
  EXPECT_EQ(run(regs, 100), RunResult::brk);
  EXPECT_EQ(regs.y, 1);
  EXPECT_EQ(regs.x, 0);
  EXPECT_EQ(m.contents[0x1005], 0xe8);
  regs = start_at(0x1005);  // the next visit runs the stored INX
  run(regs, 100);
  EXPECT_EQ(regs.x, 1);

  // $1000: 0E 03 10  ASL $1003
  // $1003: 64        NOP $00 (undocumented) before the shift, INY ($C8) after it
  // $1004: 00        BRK
  load_program(m, 0x1000, {0x0e, 0x03, 0x10, 0x64, 0x00, 0x00});
  regs = start_at(0x1000);
  EXPECT_EQ(run(regs, 100), RunResult::brk);
  EXPECT_EQ(regs.y, 1);
  EXPECT_EQ(regs.pc, 0x1004);

  // INC writes after the fetch too: $1003 runs as NOP zp, then BRK at $1005
  load_program(m, 0x1000, {0xee, 0x03, 0x10, 0x64, 0x00, 0x00});
  regs = start_at(0x1000);
  run(regs, 100);
  EXPECT_EQ(regs.pc, 0x1005);
  EXPECT_EQ(m.contents[0x1003], 0x65);
}

TEST_F(MachineTest, DecimalMode) {
  struct Case {
    uint8_t opcode;  // 69 ADC #, E9 SBC #
    uint8_t a, operand, carry;
    uint8_t want_a, want_flags;  // N V Z C of P
  };
  const std::vector<Case> cases = {
      {0x69, 0x99, 0x01, 0, 0x00, 0x03},  // C Z
      {0x69, 0x58, 0x46, 1, 0x05, 0x41},  // V C
      {0xe9, 0x00, 0x01, 1, 0x99, 0x80},  // N, borrow
      {0xe9, 0x10, 0x05, 1, 0x05, 0x41},  // C, and V by the same rule
      {0x69, 0x12, 0x34, 0, 0x46, 0x40},
      {0x69, 0x0f, 0x0f, 0, 0x14, 0x40},  // not decimal digits: nibble arithmetic as stated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << +c.opcode << " " << +c.a << " " << +c.operand);
    load_program(m, 0x1000, {c.opcode, c.operand, 0x00});
    Registers regs = start_at(0x1000);
    regs.a = c.a, regs.p = static_cast<uint8_t>(0x08 | c.carry);
    EXPECT_EQ(run(regs, 4), RunResult::cycles);
    EXPECT_EQ(regs.pc, 0x1002);  // 4 cycles were enough
    EXPECT_EQ(regs.a, c.want_a);
    EXPECT_EQ(regs.p & 0xc3, c.want_flags);
    EXPECT_EQ(regs.p & 0x3c, 0x08);
  }
}

TEST_F(MachineTest, InitialRegisters) {
  // $1000: 85 40  STA $40;  86 41  STX $41;  84 42  STY $42;  08  PHP;  BA  TSX;  86 43  STX $43;  00
  load_program(m, 0x1000, {0x85, 0x40, 0x86, 0x41, 0x84, 0x42, 0x08, 0xba, 0x86, 0x43, 0x00});
  m.contents[0x41] = m.contents[0x42] = 0xee;
  EXPECT_EQ(call(0x1000, 0x03, 1000), RunResult::brk);
  EXPECT_EQ(m.contents[0x40], 0x03);
  EXPECT_EQ(m.contents[0x41], 0x00);
  EXPECT_EQ(m.contents[0x42], 0x00);
  EXPECT_EQ(m.contents[0x1ff], 0x00);  // P
  EXPECT_EQ(m.contents[0x43], 0xfe);   // S after one push
}

}  // namespace

namespace {

// With I/O a running CIA timer counts down from its latch, and a write to its control
// register that starts it or forces a load starts the count again: a loop waiting for a
// count below 8 goes on. Stopped, the counter reads as its latch; without I/O it is RAM.
TEST(CiaTimers, ACountingTimerLetsAWaitingLoopGoOn) {
  const struct {
    const char* name;
    uint16_t chip;
    uint8_t timer;    // 0: A, 1: B
    uint8_t control;  // written to the timer's control register
    bool io;
    RunResult result;
  } cases[] = {
      {"CIA 2 timer A", 0xdd00, 0, 0x11, true, RunResult::returned},
      {"CIA 1 timer B", 0xdc00, 1, 0x01, true, RunResult::returned},
      {"stopped", 0xdd00, 0, 0x00, true, RunResult::cycles},
      {"without I/O", 0xdd00, 0, 0x11, false, RunResult::cycles},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto low = static_cast<uint8_t>(0x04 + 2 * c.timer);
    const auto page = static_cast<uint8_t>(c.chip >> 8);
    const auto control = static_cast<uint8_t>(0x0e + c.timer);
    const std::vector<uint8_t> wait = {
        0xa9, 0x40,                      // 1000  LDA #$40
        0x8d, low, page,                 // 1002  STA latch low
        0xa9, 0x00,                      // 1005  LDA #$00
        0x8d, uint8_t(low + 1), page,    // 1007  STA latch high
        0xa9, c.control,                 // 100a  LDA #control
        0x8d, control, page,             // 100c  STA control
        0xad, low, page,                 // 100f  wait: LDA counter low
        0xc9, 0x08,                      // 1012  CMP #$08
        0xb0, 0xf9,                      // 1014  BCS wait
        0x85, 0x58,                      // 1016  STA $58
        0x60,                            // 1018  RTS
    };
    base::Zeroed<emu::Machine> owned = testsupport::fresh_machine();
    emu::Machine& m = *owned;
    load_program(m, 0x1000, wait);
    Registers regs = emu::call_registers(0x1000, 0);
    EXPECT_EQ(c.io ? c64::run_plain(m, regs, 2000, false) : emu::run_plain(m, regs, 2000, false), c.result);
    if (c.result == RunResult::returned) {
      EXPECT_LT(m.contents[0x58], 0x08);
      // The count ran from $40: the loop waited some 56 cycles, not a whole round.
      EXPECT_LT(m.video.cycle, 100u);
    }
  }
}

}  // namespace
