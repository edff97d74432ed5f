// Tracked runs: the provenance work of the run loop, which list each destination
// receives, which bytes get marked static, and which rules see which lists, in which
// order.
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "emulator/machine.h"
#include "support/analysis.h"
#include "support/emu_program.h"
#include "tracking/analysis.h"

namespace {

using tracking::STATUS_MSB;
using tracking::STATUS_RELOC;
using tracking::STATUS_STATIC;
using tracking::STATUS_ZP;

constexpr uint16_t LOAD = 0x1000;

uint16_t offset_of(uint16_t address) { return static_cast<uint16_t>(address - LOAD + 2); }

std::vector<uint16_t> offsets(emu::SourceList list) {
  std::vector<uint16_t> out;
  for (; list; list = list->rest) out.push_back(list->offset);
  return out;
}

struct Comparison {
  unsigned n1, n2;
  std::vector<uint16_t> members;
};

class TrackedRunTest : public ::testing::Test {
 protected:
  base::Zeroed<emu::Machine> owned = testsupport::fresh_machine();
  emu::Machine& m = *owned;
  std::unique_ptr<testsupport::TestAnalysis> analysis;

  // Loads `program`, padded to 256 bytes, at $1000 for a fresh analysis of pages $10-$1f
  // and runs it tracked from $1000 (A = 0, empty stack).
  emu::RunResult run(const std::vector<uint8_t>& program, int budget = 10000) {
    std::vector<uint8_t> padded = program;
    padded.resize(0x100, 0x00);
    analysis = std::make_unique<testsupport::TestAnalysis>(testsupport::AnalysisSetup{
        .load_address = LOAD, .size = 0x100, .first_page = 0x10, .last_page = 0x1f});
    return analysis->run_program(m, padded, budget);
  }
  const tracking::ByteStatus& status(uint16_t address) const {
    return analysis->analysis->facts.status_table[offset_of(address)];
  }
  uint8_t bits(uint16_t address) const { return status(address).status_bits; }
  bool is_static(uint16_t address) const { return bits(address) & STATUS_STATIC; }
  std::vector<uint16_t> cell(uint16_t address) const { return offsets(m.sources[address]); }
  std::vector<Comparison> comparisons() const {
    std::vector<Comparison> out;
    for (const tracking::ConstraintRef* bucket : analysis->analysis->facts.constraint_table)
      for (; bucket; bucket = bucket->rest) {
        const tracking::Constraint* c = bucket->constraint;
        if (c->kind != tracking::RELOC_ALIKE) continue;
        out.push_back({c->n1, c->n2, std::vector<uint16_t>(c->members, c->members + c->n1 + c->n2)});
      }
    return out;
  }
};

TEST_F(TrackedRunTest, LoadGivesEachProgramByteItsOffset) {
  run({0x00});
  EXPECT_EQ(cell(0x1000), std::vector<uint16_t>{2});
  EXPECT_EQ(cell(0x10ff), std::vector<uint16_t>{0x101});
  EXPECT_TRUE(cell(0x1100).empty());
  EXPECT_TRUE(cell(0xea31).empty());
}

TEST_F(TrackedRunTest, CopiesKeepTheList) {
  // $1000: A9 12   LDA #$12
  // $1002: 85 40   STA $40
  // $1004: AA      TAX
  // $1005: 8E 41 00 STX $0041
  // $1008: A8      TAY
  // $1009: 98      TYA
  // $100A: 48      PHA
  // $100B: 68      PLA
  // $100C: 95 42   STA $42,X     (X = $12: $54)
  // $100E: 00      BRK
  run({0xa9, 0x12, 0x85, 0x40, 0xaa, 0x8e, 0x41, 0x00, 0xa8, 0x98, 0x48, 0x68, 0x95, 0x42, 0x00});
  const std::vector<uint16_t> imm = {offset_of(0x1001)};
  EXPECT_EQ(cell(0x40), imm);
  EXPECT_EQ(cell(0x41), imm);
  EXPECT_EQ(cell(0x54), imm);
  EXPECT_EQ(cell(0x1ff), imm);  // the pushed cell keeps it after the pull
  for (uint16_t op : {0x1000, 0x1002, 0x1004, 0x1005, 0x1008, 0x1009, 0x100a, 0x100b, 0x100c, 0x100e})
    EXPECT_TRUE(is_static(op)) << std::hex << op;
  EXPECT_FALSE(is_static(0x1001));  // the immediate byte is judged only where it is used
  // STA $40 is a zero-page use of its operand byte; STA $42,X one of the operand and X
  EXPECT_TRUE(bits(0x1003) & STATUS_ZP);
  EXPECT_TRUE(bits(0x100d) & STATUS_ZP);
  EXPECT_TRUE(bits(0x1001) & STATUS_ZP);
}

TEST_F(TrackedRunTest, AdditionMergesTheOperandList) {
  // $1000: 18        CLC
  // $1001: AD 20 10  LDA $1020
  // $1004: 69 20     ADC #$20
  // $1006: 6D 00 10  ADC $1000     an opcode byte: static, adds nothing
  // $1009: 85 FB     STA $FB
  // $100B: 00        BRK
  std::vector<uint8_t> program = {0x18, 0xad, 0x20, 0x10, 0x69, 0x20, 0x6d, 0x00, 0x10, 0x85, 0xfb, 0x00};
  program.resize(0x21);
  program[0x20] = 0x05;
  run(program);
  EXPECT_EQ(cell(0xfb), (std::vector<uint16_t>{offset_of(0x1005), offset_of(0x1020)}));

  // The same with D set: decimal sums have no sources.
  program[0] = 0xf8;  // SED
  run(program);
  EXPECT_TRUE(cell(0xfb).empty());
}

TEST_F(TrackedRunTest, ListEffectsOfArithmeticLogicAndShifts) {
  struct Case {
    const char* name;
    std::vector<uint8_t> program;  // leaves its result in $FB
    std::vector<uint16_t> want;     // addresses whose offsets form $FB's list
    std::vector<uint16_t> not_static;
  };
  const std::vector<Case> cases = {
      // SEC; LDA #$30; SBC #$01; STA $FB
      {"sbc keeps A's list", {0x38, 0xa9, 0x30, 0xe9, 0x01, 0x85, 0xfb, 0x00}, {0x1002}, {0x1002, 0x1004}},
      // SED; SEC; LDA #$30; SBC #$01; STA $FB
      {"sbc with D empties", {0xf8, 0x38, 0xa9, 0x30, 0xe9, 0x01, 0x85, 0xfb, 0x00}, {}, {0x1003, 0x1005}},
      // LDA #$30; AND #$0F; STA $FB
      {"and empties", {0xa9, 0x30, 0x29, 0x0f, 0x85, 0xfb, 0x00}, {}, {0x1001, 0x1003}},
      // LDA #$30; ORA #$0F; STA $FB
      {"ora empties", {0xa9, 0x30, 0x09, 0x0f, 0x85, 0xfb, 0x00}, {}, {0x1001, 0x1003}},
      // LDA #$30; EOR #$0F; STA $FB
      {"eor empties", {0xa9, 0x30, 0x49, 0x0f, 0x85, 0xfb, 0x00}, {}, {0x1001, 0x1003}},
      // LDA #$30; CMP #$0F; STA $FB
      {"cmp keeps", {0xa9, 0x30, 0xc9, 0x0f, 0x85, 0xfb, 0x00}, {0x1001}, {0x1001, 0x1003}},
      // LDA #$30; ASL A; STA $FB
      {"asl a empties", {0xa9, 0x30, 0x0a, 0x85, 0xfb, 0x00}, {}, {0x1001}},
      // LDA #$30; STA $FB; INC $FB
      {"inc keeps", {0xa9, 0x30, 0x85, 0xfb, 0xe6, 0xfb, 0x00}, {0x1001}, {}},
      // LDA #$30; STA $FB; DEC $FB
      {"dec keeps", {0xa9, 0x30, 0x85, 0xfb, 0xc6, 0xfb, 0x00}, {0x1001}, {}},
      // LDA #$30; STA $FB; ASL $FB
      {"asl empties the cell", {0xa9, 0x30, 0x85, 0xfb, 0x06, 0xfb, 0x00}, {}, {}},
      {"lsr empties the cell", {0xa9, 0x30, 0x85, 0xfb, 0x46, 0xfb, 0x00}, {}, {}},
      {"rol empties the cell", {0xa9, 0x30, 0x85, 0xfb, 0x26, 0xfb, 0x00}, {}, {}},
      {"ror empties the cell", {0xa9, 0x30, 0x85, 0xfb, 0x66, 0xfb, 0x00}, {}, {}},
      // LDX #$30; INX; DEX; STX $FB
      {"inx dex keep", {0xa2, 0x30, 0xe8, 0xca, 0x86, 0xfb, 0x00}, {0x1001}, {0x1001}},
      // LDY #$30; DEY; INY; STY $FB
      {"dey iny keep", {0xa0, 0x30, 0x88, 0xc8, 0x84, 0xfb, 0x00}, {0x1001}, {0x1001}},
      // LDX #$30; TSX; STX $FB
      {"tsx empties", {0xa2, 0x30, 0xba, 0x86, 0xfb, 0x00}, {}, {}},
      // PHP; PLA; STA $FB
      {"php pushes an empty list", {0x08, 0x68, 0x85, 0xfb, 0x00}, {}, {}},
      // LDX #$FF; TXS; STX $FB: TXS marks X's sources, X keeps them
      {"txs marks x", {0xa2, 0xff, 0x9a, 0x86, 0xfb, 0x00}, {0x1001}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(c.program);
    std::vector<uint16_t> want;
    for (uint16_t a : c.want) want.push_back(offset_of(a));
    EXPECT_EQ(cell(0xfb), want);
    for (uint16_t a : c.not_static) EXPECT_FALSE(is_static(a)) << std::hex << a;
  }
  // TXS made the LDX operand static; PLP marks the pulled byte's sources.
  run({0xa2, 0xff, 0x9a, 0x00});
  EXPECT_TRUE(is_static(0x1001));
  run({0xa9, 0x04, 0x48, 0x28, 0x00});  // LDA #$04; PHA; PLP
  EXPECT_TRUE(is_static(0x1001));
}

TEST_F(TrackedRunTest, ComparisonsNoteBothSidesInTheirOrder) {
  const std::vector<uint16_t> lda_then_operand = {offset_of(0x1001), offset_of(0x1003)};
  run({0xa9, 0x10, 0xc9, 0x11, 0x00});  // LDA #$10; CMP #$11: operand first
  auto noted = comparisons();
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_EQ(noted[0].members, (std::vector<uint16_t>{offset_of(0x1003), offset_of(0x1001)}));

  run({0xa9, 0x10, 0x49, 0x11, 0x00});  // LDA #$10; EOR #$11: A first
  noted = comparisons();
  ASSERT_EQ(noted.size(), 1u);
  EXPECT_EQ(noted[0].members, lda_then_operand);

  // CPX / CPY compare the operand with X / Y; values outside the range's pages note nothing.
  run({0xa2, 0x10, 0xe0, 0x10, 0xa0, 0x10, 0xc0, 0x10, 0xc0, 0x30, 0x00});
  noted = comparisons();
  ASSERT_EQ(noted.size(), 2u);
  for (const Comparison& c : noted) EXPECT_EQ(c.n1 + c.n2, 2u);

  // A sum (LDA #$08; CLC; ADC #$08) is not tied.
  run({0xa9, 0x08, 0x18, 0x69, 0x08, 0xc9, 0x10, 0x00});
  EXPECT_TRUE(comparisons().empty());
}

TEST_F(TrackedRunTest, ComparisonsAreNotedOnlyWhenBothValuesAreRangePages) {
  struct Case {
    uint8_t x, operand;
    bool noted;
  };
  // The range is pages $10-$1f; $20 is the page after it, where an end pointer lies.
  const Case cases[] = {
      {0x10, 0x1f, true}, {0x1f, 0x1f, true},  {0x0f, 0x10, false}, {0x1f, 0x20, true},
      {0x20, 0x10, true}, {0x20, 0x20, false}, {0x21, 0x10, false}, {0xff, 0x10, false},
      {0x10, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "CPX #$" << std::hex << int{c.operand} << " with X = $" << int{c.x});
    run({0xa2, c.x, 0xe0, c.operand, 0x00});  // LDX #x; CPX #operand; BRK
    EXPECT_EQ(comparisons().size(), c.noted ? 1u : 0u);
  }
}

TEST_F(TrackedRunTest, AddressRulesOfTheIndirectModes) {
  // $1000: A9 20     LDA #$20
  // $1002: 85 FB     STA $FB
  // $1004: A9 10     LDA #$10
  // $1006: 85 FC     STA $FC
  // $1008: A0 00     LDY #$00
  // $100A: B1 FB     LDA ($FB),Y   -> $1020, inside the range
  // $100C: 00        BRK
  run({0xa9, 0x20, 0x85, 0xfb, 0xa9, 0x10, 0x85, 0xfc, 0xa0, 0x00, 0xb1, 0xfb, 0x00});
  EXPECT_TRUE(is_static(0x1001));                  // low byte of the pointer
  EXPECT_TRUE(is_static(0x1009));                  // the index
  EXPECT_TRUE(bits(0x1005) & STATUS_RELOC);  // the high byte moves
  EXPECT_TRUE(bits(0x1005) & STATUS_MSB);
  const auto& mask = status(0x100b).zp_mask;
  EXPECT_TRUE(bits(0x100b) & STATUS_ZP);
  EXPECT_TRUE(mask[0xfb >> 3] & (1 << (0xfb & 7)));
  EXPECT_TRUE(mask[0xfc >> 3] & (1 << (0xfc & 7)));

  // (zp,X) with the pointer at $FF/$00: X = 1, operand $FE
  // $1000: A9 20  LDA #$20;  85 FF  STA $FF;  A9 10  LDA #$10;  85 00  STA $00
  // $1008: A2 01  LDX #$01;  A1 FE  LDA ($FE,X);  00
  run({0xa9, 0x20, 0x85, 0xff, 0xa9, 0x10, 0x85, 0x00, 0xa2, 0x01, 0xa1, 0xfe, 0x00});
  EXPECT_TRUE(is_static(0x1001));
  EXPECT_TRUE(bits(0x1005) & STATUS_RELOC);
  const auto& mask_x = status(0x100b).zp_mask;
  EXPECT_TRUE(mask_x[0xff >> 3] & 0x80);
  EXPECT_TRUE(mask_x[0] & 0x01);
  EXPECT_TRUE(bits(0x1009) & STATUS_ZP);  // X's source, as the index of both uses
}

TEST_F(TrackedRunTest, ControlTransfers) {
  // $1000: 20 10 10  JSR $1010
  // $1003: 00        BRK
  // $1010: A9 10     LDA #$10
  // $1012: 48        PHA
  // $1013: A9 1F     LDA #$1F
  // $1015: 48        PHA
  // $1016: 60        RTS          -> $1020
  // $1020: B0 02     BCS +2       not taken (C clear)
  // $1022: 90 00     BCC +0       taken
  // $1024: 60        RTS          back to $1003
  std::vector<uint8_t> program(0x25, 0xea);
  const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> parts = {
      {0x1000, {0x20, 0x10, 0x10, 0x00}},
      {0x1010, {0xa9, 0x10, 0x48, 0xa9, 0x1f, 0x48, 0x60}},
      {0x1020, {0xb0, 0x02, 0x90, 0x00, 0x60}},
  };
  for (const auto& [at, bytes] : parts)
    for (size_t i = 0; i < bytes.size(); ++i) program[at - LOAD + i] = bytes[i];
  EXPECT_EQ(run(program), emu::RunResult::brk);
  // JSR at the entry level pushes the list {1} with the high byte, none with the low
  EXPECT_EQ(cell(0x1ff), std::vector<uint16_t>{1});
  EXPECT_TRUE(cell(0x1fe).empty());
  EXPECT_TRUE(bits(0x1002) & STATUS_RELOC);  // JSR's high operand byte
  EXPECT_TRUE(is_static(0x1001));
  // The RTS to a pushed address: its bytes as address bytes, the opcode after it marked
  EXPECT_TRUE(is_static(0x1014));
  EXPECT_TRUE(bits(0x1011) & STATUS_RELOC);
  EXPECT_TRUE(is_static(0x1020));
  // Branches: the taken one's offset is marked, the other one's is not
  EXPECT_FALSE(is_static(0x1021));
  EXPECT_TRUE(is_static(0x1023));
  EXPECT_TRUE(is_static(0x1024));
  EXPECT_TRUE(is_static(0x1003));
}

TEST_F(TrackedRunTest, MarkingWhenTheRunStopsAndUnderSelfModification) {
  run({0x18, 0xea}, 1);  // CLC with 1 cycle: the next byte is marked all the same
  EXPECT_TRUE(is_static(0x1001));
  run({0xea, 0xea}, 1);  // NOP tests first
  EXPECT_FALSE(is_static(0x1001));

  // INC $1003 marks the opcode it fetches before writing; ASL $1003 writes first, with
  // the empty list, so the byte it shifted is never marked.
  run({0xee, 0x03, 0x10, 0x64, 0x00, 0x00});
  EXPECT_TRUE(is_static(0x1003));
  EXPECT_EQ(cell(0x1003), std::vector<uint16_t>{offset_of(0x1003)});
  run({0x0e, 0x03, 0x10, 0x64, 0x00, 0x00});
  EXPECT_FALSE(is_static(0x1003));
  EXPECT_TRUE(cell(0x1003).empty());

  // An illegal opcode and BRK mark nothing beyond themselves.
  EXPECT_EQ(run({0x02, 0xea}), emu::RunResult::illegal);
  EXPECT_TRUE(is_static(0x1000));
  EXPECT_FALSE(is_static(0x1001));
}

// A tracked run with I/O that stops on its budget and is resumed with `resume` set goes on
// with the lists its registers held (A, X, Y, and the program counter's page, which JSR
// pushes): stopped anywhere, it leaves the lists one run leaves. Without `resume` a run
// starts afresh.
// $1000: A9 10     LDA #$10
// $1002: A2 11     LDX #$11
// $1004: A0 12     LDY #$12
// $1006: 4C 10 10  JMP $1010
// $1010: 20 20 10  JSR $1020
// $1013: 00        BRK
// $1020: 85 40     STA $40
// $1022: 86 41     STX $41
// $1024: 84 42     STY $42
// $1026: 60        RTS
TEST_F(TrackedRunTest, AResumedRunKeepsItsRegistersLists) {
  std::vector<uint8_t> program(0x27, 0xea);
  const std::vector<std::pair<uint16_t, std::vector<uint8_t>>> parts = {
      {0x1000, {0xa9, 0x10, 0xa2, 0x11, 0xa0, 0x12, 0x4c, 0x10, 0x10}},
      {0x1010, {0x20, 0x20, 0x10, 0x00}},
      {0x1020, {0x85, 0x40, 0x86, 0x41, 0x84, 0x42, 0x60}},
  };
  for (const auto& [at, bytes] : parts)
    for (size_t i = 0; i < bytes.size(); ++i) program[at - LOAD + i] = bytes[i];
  const auto lists = [&] {
    return std::vector<std::vector<uint16_t>>{cell(0x40), cell(0x41), cell(0x42), cell(0x1ff)};
  };
  const auto run_split = [&](int first, bool resume) {
    analysis = std::make_unique<testsupport::TestAnalysis>(testsupport::AnalysisSetup{
        .load_address = LOAD, .size = 0x100, .first_page = 0x10, .last_page = 0x1f});
    std::vector<uint8_t> padded = program;
    padded.resize(0x100, 0x00);
    tracking::load_tracked(*analysis->analysis, m, padded.data(), LOAD, 0x100);
    emu::Registers regs = emu::call_registers(LOAD, 0);
    tracking::Analysis& a = *analysis->analysis;
    if (tracking::run_tracked(a, m, regs, first, false, true) == emu::RunResult::cycles) {
      m.main_level.resume = resume;
      EXPECT_EQ(tracking::run_tracked(a, m, regs, 1000, false, true), emu::RunResult::brk);
    }
  };
  run_split(1000, false);
  const auto whole = lists();
  EXPECT_EQ(whole[0], std::vector<uint16_t>{offset_of(0x1001)});
  EXPECT_EQ(whole[3], std::vector<uint16_t>{offset_of(0x1008)});  // JMP's high byte
  for (int first = 0; first <= 30; ++first) {
    SCOPED_TRACE(first);
    run_split(first, true);
    EXPECT_EQ(lists(), whole);
  }
  run_split(9, false);  // stopped at the JSR: A, X and Y start empty again
  EXPECT_TRUE(cell(0x40).empty());
  EXPECT_TRUE(cell(0x42).empty());
}

}  // namespace
