// The stable undocumented opcodes: illegal by default, executed on request with their
// results, flags, map flags, costs and lists; the JAMs and the unstable ones stay illegal.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "emulator/machine.h"
#include "support/analysis.h"
#include "support/emu_program.h"
#include "tracking/analysis.h"

namespace {

using emu::RunResult;
using testsupport::load_program;
using testsupport::start_at;

// Runs short machine-code programs on one machine owned by the fixture and judges each by its stop
// result, registers, memory, map flags and source lists. A plain run needs just the loaded bytes.
// A tracked run needs an analysis of the program's size first, and the bytes must be loaded
// through it for their lists to exist. A program that runs through ends at a zero byte, whose BRK
// is the expected stop; the cost cases instead let the cycle budget end the run.
constexpr uint16_t LOAD = 0x1000;
// In the same page as LOAD and inside the padded program, so the data byte is itself a program
// byte and can have a source. Operands that reach it are written 80 10, low byte first.
constexpr uint16_t DATA = 0x1080;

// Grouped by family: seven addressing modes each of SLO, RLA, SRE and RRA, four of SAX, six of
// LAX, seven each of DCP and ISC, then the six immediate ones.
const std::vector<uint8_t> stable = {
    0x07, 0x17, 0x0f, 0x1f, 0x1b, 0x03, 0x13, 0x27, 0x37, 0x2f, 0x3f, 0x3b, 0x23, 0x33, 0x47,
    0x57, 0x4f, 0x5f, 0x5b, 0x43, 0x53, 0x67, 0x77, 0x6f, 0x7f, 0x7b, 0x63, 0x73, 0x87, 0x97,
    0x8f, 0x83, 0xa7, 0xb7, 0xaf, 0xbf, 0xa3, 0xb3, 0xc7, 0xd7, 0xcf, 0xdf, 0xdb, 0xc3, 0xd3,
    0xe7, 0xf7, 0xef, 0xff, 0xfb, 0xe3, 0xf3, 0x0b, 0x2b, 0x4b, 0x6b, 0xcb, 0xeb};
// The twelve JAMs first, then the unstable ones. $AB belongs here only with a nonzero operand,
// which the loop below gives it.
const std::vector<uint8_t> always_illegal = {0x02, 0x12, 0x22, 0x32, 0x42, 0x52, 0x62,
                                             0x72, 0x92, 0xb2, 0xd2, 0xf2, 0x8b, 0xab,
                                             0x93, 0x9f, 0x9b, 0xbb, 0x9c, 0x9e};

class UndocumentedTest : public ::testing::Test {
 protected:
  // Must stay declared before `m`, which is bound to it during construction. Each test gets a new
  // machine, but the cases looped over inside one test share it, with whatever memory and flags
  // the earlier ones left.
  base::Zeroed<emu::Machine> owned = testsupport::fresh_machine();
  emu::Machine& m = *owned;

  // The analysis of a program of `size` bytes at $1000, relocating page $10.
  static std::unique_ptr<testsupport::TestAnalysis> analysis_of(size_t size) {
    return std::make_unique<testsupport::TestAnalysis>(testsupport::AnalysisSetup{
        .load_address = LOAD, .size = static_cast<uint16_t>(size), .first_page = 0x10, .last_page = 0x10});
  }
  // Offsets count from two bytes in front of the program, so its first byte has offset 2: offset 3
  // becomes $1001, the operand of an LDA at $1000. The list's order is kept, and a null list gives
  // an empty vector.
  static std::vector<uint16_t> addresses(emu::SourceList list) {
    std::vector<uint16_t> out;
    for (; list; list = list->rest) out.push_back(static_cast<uint16_t>(list->offset + LOAD - 2));
    return out;  // offsets as addresses, for readable expectations
  }
};

TEST_F(UndocumentedTest, IllegalUnlessRequested) {
  for (bool requested : {false, true}) {
    SCOPED_TRACE(requested ? "requested" : "not requested");
    for (uint8_t opcode : stable) {
      // The bytes after the opcode serve any operand length: $40 as an immediate or zero-page
      // operand, $0040 as an absolute one, with a zero left over as BRK.
      load_program(m, LOAD, {opcode, 0x40, 0x00, 0x00});
      emu::Registers regs = start_at(LOAD);
      const RunResult result = emu::run_plain(m, regs, 100, requested);
      // Asks only that the opcode is not refused. Earlier opcodes in the loop may have changed the
      // memory that indirect modes take their pointer from, so the exact end of the run is left
      // open.
      if (requested) {
        EXPECT_NE(result, RunResult::illegal) << std::hex << +opcode;
      } else {
        EXPECT_EQ(result, RunResult::illegal) << std::hex << +opcode;
        // A refused opcode is reported in the registers, and pc stays on it instead of moving past
        // it.
        EXPECT_EQ(regs.opcode, opcode);
        EXPECT_EQ(regs.pc, LOAD);
      }
    }
    for (uint8_t opcode : always_illegal) {
      load_program(m, LOAD, {opcode, 0x40, 0x00, 0x00});
      emu::Registers regs = start_at(LOAD);
      EXPECT_EQ(emu::run_plain(m, regs, 100, requested), RunResult::illegal) << std::hex << +opcode;
      EXPECT_EQ(regs.opcode, opcode);
    }
    // LXA is unstable but for #$00 (above it had #$40).
    load_program(m, LOAD, {0xab, 0x00, 0x00});
    emu::Registers regs = start_at(LOAD);
    // ANDing with #$00 gives 0 whatever the unstable part contributes, so this form can run. It is
    // two bytes long, which leaves pc on the BRK at $1002.
    EXPECT_EQ(emu::run_plain(m, regs, 100, requested), requested ? RunResult::brk : RunResult::illegal);
    EXPECT_EQ(regs.pc, requested ? LOAD + 2 : LOAD);
  }
}

// Each family on a data byte at $1080, after LDA #a and LDX #x, with A and X stored to
// $41 and $42 afterwards so their lists can be read:
//   $1000: A9 aa  LDA #a;  A2 xx  LDX #x;  op ...;  85 41  STA $41;  86 42  STX $42;  00
// Each case runs plain and tracked: the same results, and lists on the tracked side.
struct FamilyCase {
  const char* name;
  std::vector<uint8_t> instruction;
  // Start values: the operands of LDA and LDX, the byte at $1080 and the status. LDA and LDX set N
  // and Z anew, so of `p` it is carry ($01) and decimal ($08) that reach the opcode.
  uint8_t a, x, data, p;
  // State at the BRK. STA and STX change no flags, so want_p is still what the opcode left.
  uint8_t want_a, want_x, want_data, want_p;
  bool read, written;                            // map flags of $1080
  // Compared after tracked runs only; an empty list means that the value has no known source.
  std::vector<uint16_t> a_list, x_list, data_list;  // sources, as addresses
};

TEST_F(UndocumentedTest, FamiliesResultsFlagsMapsAndLists) {
  const uint16_t A = 0x1001, X = 0x1003;  // the immediate bytes of LDA and LDX
  // In "slo abs", $81 shifts to $02 with carry out, and $10 | $02 gives A = $12. The lists show
  // what keeps a source: decrementing or incrementing $1080 does, shifting it does not; a binary
  // add or subtract keeps A's own source, while a decimal one or a logical operation drops it. In
  // "sbx #", ($13 & $31) - 1 makes X $10, without a source.
  const std::vector<FamilyCase> cases = {
      {"slo abs", {0x0f, 0x80, 0x10}, 0x10, 0x00, 0x81, 0x00, 0x12, 0x00, 0x02, 0x01, true, true, {}, {X}, {}},
      {"rla abs", {0x2f, 0x80, 0x10}, 0x13, 0x00, 0x81, 0x00, 0x02, 0x00, 0x02, 0x01, true, true, {}, {X}, {}},
      {"sre abs", {0x4f, 0x80, 0x10}, 0x10, 0x00, 0x21, 0x00, 0x00, 0x00, 0x10, 0x03, true, true, {}, {X}, {}},
      {"rra abs", {0x6f, 0x80, 0x10}, 0x10, 0x00, 0x02, 0x00, 0x11, 0x00, 0x01, 0x00, true, true, {A}, {X}, {}},
      {"rra abs with D: no sources", {0x6f, 0x80, 0x10}, 0x19, 0x00, 0x02, 0x08, 0x20, 0x00, 0x01, 0x48, true, true, {}, {X}, {}},
      {"sax abs", {0x8f, 0x80, 0x10}, 0x13, 0x31, 0x77, 0x00, 0x13, 0x31, 0x11, 0x00, false, true, {A}, {X}, {}},
      {"lax abs", {0xaf, 0x80, 0x10}, 0x13, 0x31, 0x85, 0x00, 0x85, 0x85, 0x85, 0x80, true, false, {DATA}, {DATA}, {DATA}},
      {"dcp abs", {0xcf, 0x80, 0x10}, 0x10, 0x00, 0x11, 0x00, 0x10, 0x00, 0x10, 0x03, true, true, {A}, {X}, {DATA}},
      {"isc abs", {0xef, 0x80, 0x10}, 0x20, 0x00, 0x0f, 0x00, 0x0f, 0x00, 0x10, 0x01, true, true, {A}, {X}, {DATA}},
      {"isc abs with D: no sources", {0xef, 0x80, 0x10}, 0x20, 0x00, 0x0f, 0x09, 0x10, 0x00, 0x10, 0x49, true, true, {}, {X}, {DATA}},
      {"anc #", {0x0b, 0xf0}, 0x90, 0x00, 0x00, 0x00, 0x90, 0x00, 0x00, 0x81, false, false, {}, {X}, {DATA}},
      {"alr #", {0x4b, 0x03}, 0x13, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, false, false, {}, {X}, {DATA}},
      {"arr #", {0x6b, 0xff}, 0xc0, 0x00, 0x00, 0x01, 0xe0, 0x00, 0x00, 0x81, false, false, {}, {X}, {DATA}},
      {"arr # with D: binary", {0x6b, 0xff}, 0xc0, 0x00, 0x00, 0x09, 0xe0, 0x00, 0x00, 0x89, false, false, {}, {X}, {DATA}},
      {"sbx #", {0xcb, 0x01}, 0x13, 0x31, 0x00, 0x00, 0x13, 0x10, 0x00, 0x01, false, false, {A}, {}, {DATA}},
      {"sbc # at eb", {0xeb, 0x01}, 0x10, 0x00, 0x00, 0x01, 0x0f, 0x00, 0x00, 0x01, false, false, {A}, {X}, {DATA}},
      {"sbc # at eb with D", {0xeb, 0x01}, 0x10, 0x00, 0x00, 0x09, 0x09, 0x00, 0x00, 0x49, false, false, {}, {X}, {DATA}},
      {"lxa #$00", {0xab, 0x00}, 0x13, 0x31, 0x00, 0x80, 0x00, 0x00, 0x00, 0x02, false, false, {}, {}, {DATA}},
      {"lax zp,y", {0xb7, 0x40}, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, false, false, {}, {}, {DATA}},
  };
  for (const FamilyCase& c : cases) {
    std::vector<uint8_t> program = {0xa9, c.a, 0xa2, c.x};
    program.insert(program.end(), c.instruction.begin(), c.instruction.end());
    program.insert(program.end(), {0x85, 0x41, 0x86, 0x42, 0x00});
    // Pads with zeros to $81 bytes so that $1080 is the last one; the data byte can be stored only
    // after this. The code is at most 12 bytes long, so nothing is cut off.
    program.resize(DATA - LOAD + 1);
    program[DATA - LOAD] = c.data;
    for (bool tracked : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (tracked ? ", tracked" : ", plain"));
      // A new analysis for each run keeps facts of one case out of the next. The size includes the
      // padding, which puts $1080 inside the analyzed program.
      const auto analysis = analysis_of(program.size());
      if (tracked)
        tracking::load_tracked(*analysis->analysis, m, program.data(), LOAD, static_cast<uint16_t>(program.size()));
      else
        load_program(m, LOAD, program);
      // The machine is shared by all cases, so flags from loading or an earlier run must go for
      // the checks to see this run alone.
      m.read_map[DATA] = m.written_map[DATA] = 0;
      emu::Registers regs = start_at(LOAD);
      regs.p = c.p;
      const RunResult result = tracked ? tracking::run_tracked(*analysis->analysis, m, regs, 1000, true)
                                       : emu::run_plain(m, regs, 1000, true);
      EXPECT_EQ(result, RunResult::brk);
      EXPECT_EQ(regs.a, c.want_a);
      EXPECT_EQ(regs.x, c.want_x);
      EXPECT_EQ(regs.p, c.want_p);
      EXPECT_EQ(m.contents[DATA], c.want_data);
      EXPECT_EQ(m.read_map[DATA], c.read);
      EXPECT_EQ(m.written_map[DATA], c.written);
      if (!tracked) continue;
      EXPECT_EQ(addresses(m.sources[0x41]), c.a_list);
      EXPECT_EQ(addresses(m.sources[0x42]), c.x_list);
      EXPECT_EQ(addresses(m.sources[DATA]), c.data_list);
    }
  }
}

// SRE notes A before against the new value as EOR does, and the shifted value has no
// sources, so nothing is tied; DCP the new value against A as CMP does. Both values sit
// in page $10, the range's page.
TEST_F(UndocumentedTest, ComparisonsOfSreAndDcp) {
  struct Case {
    uint8_t opcode, data;
    int ties;
    unsigned n1, n2;
    uint16_t first_member;  // as an address
  };
  // Both opcodes turn their data into $10, equal to A: $21 shifted right, $11 decremented. The
  // values thus cannot explain the different outcome; only the sources can. With no tie expected,
  // the remaining fields of the first case are never compared.
  for (const Case& c : {Case{0x4f, 0x21, 0, 0, 0, 0}, Case{0xcf, 0x11, 1, 1, 1, DATA}}) {
    SCOPED_TRACE(testing::Message() << std::hex << +c.opcode);
    std::vector<uint8_t> program = {0xa9, 0x10, c.opcode, 0x80, 0x10, 0x00};  // LDA #$10; op $1080; BRK
    program.resize(DATA - LOAD + 1);
    program[DATA - LOAD] = c.data;
    const auto analysis = analysis_of(program.size());
    EXPECT_EQ(analysis->run_program(m, program, 1000, true), RunResult::brk);
    int found = 0;
    // Walks every bucket and its chain, since the test does not know where a constraint is filed,
    // and counts only the RELOC_ALIKE ones.
    for (const tracking::ConstraintRef* bucket : analysis->facts().constraint_table)
      for (; bucket; bucket = bucket->rest) {
        const tracking::Constraint* k = bucket->constraint;
        if (k->kind != tracking::RELOC_ALIKE) continue;
        ++found;
        EXPECT_EQ(k->n1, c.n1);
        EXPECT_EQ(k->n2, c.n2);
        // The reverse of addresses(): $1080 becomes offset $82.
        EXPECT_EQ(k->members[0], c.first_member - LOAD + 2);
      }
    EXPECT_EQ(found, c.ties);
  }
}

TEST_F(UndocumentedTest, CostsWithDecimalMode) {
  struct Case {
    const char* name;
    std::vector<uint8_t> program;
    int budget;
    // Tells whether the opcode was afforded: $1000 means it never started, an address after it
    // that it ran and the BRK did not. A pair of budgets pins the cost: SLO (zp,x) stops at $1000
    // with 7 cycles and at $1002 with 8, so it costs 8.
    uint16_t stop_pc;
  };
  const std::vector<Case> cases = {
      {"rra zp with D: one test at 5", {0x67, 0x40, 0x00}, 5, 0x1002},
      {"isc (zp),y with D: one test at 8", {0xf3, 0x40, 0x00}, 8, 0x1002},
      {"isc (zp),y short", {0xf3, 0x40, 0x00}, 7, 0x1000},
      {"sbc # at eb with D: 3 is short", {0xeb, 0x01, 0x00}, 3, 0x1000},
      {"sbc # at eb with D: 4", {0xeb, 0x01, 0x00}, 4, 0x1002},
      {"lax zp,y", {0xb7, 0x40, 0x00}, 4, 0x1002},
      {"sax zp", {0x87, 0x40, 0x00}, 2, 0x1002},
      {"dcp abs,y", {0xdb, 0x00, 0x20, 0x00}, 7, 0x1003},
      {"slo (zp,x)", {0x03, 0x40, 0x00}, 8, 0x1002},
      {"slo (zp,x) short", {0x03, 0x40, 0x00}, 7, 0x1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load_program(m, LOAD, c.program);
    emu::Registers regs = start_at(LOAD);
    // Decimal mode is on for every case, loads and stores included.
    regs.p = 0x08;
    EXPECT_EQ(emu::run_plain(m, regs, c.budget, true), RunResult::cycles);
    EXPECT_EQ(regs.pc, c.stop_pc);
  }
}

}  // namespace
