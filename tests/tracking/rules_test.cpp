// Address-use rules: the flags and constraints that one use of a value produces, and
// the two stops (a sum with nothing left to relocate; the load address's high byte
// made static). The program is 256 bytes at $1000, relocating page $10, so offset o
// is the byte at $0ffe + o.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/report.h"
#include "driver/settings.h"
#include "emulator/machine.h"
#include "solver/solver.h"
#include "support/capture.h"
#include "tracking/reloc.h"

namespace {

using solver::STATUS_MSB;
using solver::STATUS_RELOC;
using solver::STATUS_STATIC;
using solver::STATUS_ZP;
using tracking::SourceList;

struct Stored {
  int bucket;  // -1 for a deferred one
  uint8_t kind;
  uint32_t n1, n2;
  std::vector<uint16_t> members;
  bool operator==(const Stored&) const = default;
};

std::vector<Stored> stored_in(solver::ConstraintRef* list, int bucket) {
  std::vector<Stored> out;
  for (; list != nullptr; list = list->rest) {
    const solver::Constraint& c = *list->constraint;
    out.push_back({bucket, c.kind, c.n1, c.n2, {c.members, c.members + c.n1 + c.n2}});
  }
  return out;
}

std::vector<Stored> table_constraints() {
  std::vector<Stored> out;
  for (int b = 0; b < solver::CONSTRAINT_BUCKETS; ++b)
    for (const Stored& s : stored_in(solver::constraint_table[b], b)) out.push_back(s);
  return out;
}

// The list with `offsets` in this order (the first is the most recent addition).
SourceList list_of(const std::vector<uint16_t>& offsets) {
  SourceList list = nullptr;
  for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) list = tracking::source_add(*it, list);
  return list;
}

// Flags set by hand void whatever the rules remember about earlier uses.
uint8_t& bits(uint16_t offset) {
  ++solver::facts_generation;
  return solver::status_table[offset].status_bits;
}
bool zp_bit(uint16_t offset, int address) {
  return (solver::status_table[offset].zp_mask[address / 8] >> (address % 8)) & 1;
}

class Rules : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::fresh_analysis(0x1000, 0x100, 0x10, 0x10); }
  void TearDown() override { driver::verbosity = 0; }
};

TEST_F(Rules, InRangeAddressRelocatesItsOnlyUndeterminedHighByte) {
  tracking::use_address(0x1050, list_of({10}), list_of({11}), list_of({12}));
  EXPECT_EQ(bits(12), STATUS_MSB | STATUS_RELOC);
  EXPECT_EQ(bits(10), STATUS_STATIC);
  EXPECT_EQ(bits(11), STATUS_STATIC);
  EXPECT_TRUE(table_constraints().empty());
}

TEST_F(Rules, InRangeAddressKeepsEveryHighByteButTheLastRelocated) {
  // {1, 12}: the program's own page is relocated, so 12 must stay.
  tracking::use_address(0x1050, nullptr, nullptr, list_of({1, 12}));
  EXPECT_EQ(bits(12), STATUS_MSB | STATUS_STATIC);
  EXPECT_EQ(bits(1), STATUS_MSB | STATUS_RELOC);

  // Two relocated: the one met last stays relocated, the other becomes a contradiction.
  bits(20) = STATUS_RELOC;
  bits(21) = STATUS_RELOC;
  tracking::use_address(0x10ff, nullptr, nullptr, list_of({20, 21}));
  EXPECT_EQ(bits(20), STATUS_MSB | STATUS_RELOC | STATUS_STATIC);
  EXPECT_EQ(bits(21), STATUS_MSB | STATUS_RELOC);
}

TEST_F(Rules, InRangeAddressWithSeveralUndeterminedHighBytesMakesAConstraint) {
  driver::verbosity = 2;
  const std::string out = testsupport::capture_stdout(
      [] { tracking::use_address(0x1000, nullptr, nullptr, list_of({18, 5, 0x1f})); });
  EXPECT_EQ(out, "Adding constraint: Exactly one reloc: {$1003, $1010, $101d}\n");
  EXPECT_EQ(table_constraints(), (std::vector<Stored>{{(5 + 18 + 0x1f), solver::EXACTLY_ONE, 3, 0, {5, 18, 0x1f}}}));
  EXPECT_EQ(bits(5), STATUS_MSB);
}

TEST_F(Rules, AbsoluteAddressInZeroPageIsAZeroPageUseOfItsLowByte) {
  tracking::use_address(0x0080, list_of({10}), nullptr, list_of({12}));
  EXPECT_EQ(bits(12), STATUS_MSB | STATUS_STATIC);
  EXPECT_EQ(bits(10), STATUS_ZP);
  EXPECT_TRUE(zp_bit(10, 0x80));
  EXPECT_EQ(stored_in(solver::deferred_zp[0x80], -1), (std::vector<Stored>{{-1, solver::EXACTLY_ONE, 1, 0, {10}}}));
  EXPECT_TRUE(table_constraints().empty());
}

TEST_F(Rules, AddressOutsideTheRangeKeepsEverySource) {
  tracking::use_address(0xd418, list_of({10}), list_of({11}), list_of({12, 13}));
  EXPECT_EQ(bits(10), STATUS_STATIC);
  EXPECT_EQ(bits(11), STATUS_STATIC);
  EXPECT_EQ(bits(12), STATUS_STATIC | STATUS_MSB);
  EXPECT_EQ(bits(13), STATUS_STATIC | STATUS_MSB);
  EXPECT_TRUE(table_constraints().empty());
}

TEST_F(Rules, ZeroPageUseWaitsForTheEndOfTheAnalysis) {
  // Base {10}, index {12, 11}: the static index byte is flagged but not merged.
  const SourceList index = list_of({12, 11});
  bits(12) = STATUS_STATIC;
  tracking::use_zp_address(list_of({10}), index, 0xfb);
  for (uint16_t o : {10, 11, 12}) {
    EXPECT_TRUE(bits(o) & STATUS_ZP) << o;
    EXPECT_TRUE(zp_bit(o, 0xfb)) << o;
    EXPECT_FALSE(zp_bit(o, 0xfa)) << o;
  }
  EXPECT_EQ(stored_in(solver::deferred_zp[0xfb], -1),
            (std::vector<Stored>{{-1, solver::EXACTLY_ONE, 2, 0, {10, 11}}}));
  EXPECT_EQ(bits(10) & STATUS_RELOC, 0) << "nothing is decided before the analysis ends";

  // The same use again adds nothing; another address has its own list.
  tracking::use_zp_address(list_of({10}), index, 0xfb);
  tracking::use_zp_address(list_of({10}), nullptr, 0xfc);
  EXPECT_EQ(stored_in(solver::deferred_zp[0xfb], -1).size(), 1u);
  EXPECT_EQ(stored_in(solver::deferred_zp[0xfc], -1), (std::vector<Stored>{{-1, solver::EXACTLY_ONE, 1, 0, {10}}}));
}

TEST_F(Rules, ZeroPageUseWithoutZeroPageRelocationOnlyFlags) {
  driver::zp_reloc_enabled = 0;
  tracking::use_zp_address(list_of({10}), list_of({11}), 0x40);
  EXPECT_EQ(bits(10), STATUS_ZP);
  EXPECT_EQ(bits(11), STATUS_ZP);
  EXPECT_TRUE(zp_bit(10, 0x40));
  EXPECT_EQ(solver::deferred_zp[0x40], nullptr);
}

TEST_F(Rules, ZeroPageAddressZeroIsDecidedAtOnce) {
  tracking::use_zp_address(list_of({10}), nullptr, 0x00);
  EXPECT_EQ(bits(10), STATUS_ZP | STATUS_RELOC);
  EXPECT_EQ(solver::deferred_zp[0], nullptr);
}

TEST_F(Rules, ZeroPageUseOfOnlyStaticBytesLeavesNoSolutionIfTheAddressIsWritten) {
  static auto* m = new emu::Machine{};
  bits(10) = STATUS_STATIC;
  tracking::use_zp_address(list_of({10}), nullptr, 0x90);
  tracking::use_zp_address(list_of({10}), nullptr, 0x91);
  EXPECT_EQ(stored_in(solver::deferred_zp[0x90], -1), (std::vector<Stored>{{-1, solver::EXACTLY_ONE, 0, 0, {}}}));
  m->written_map.fill(0);
  m->written_map[0x91] = 1;
  solver::constraints_finish(*m);
  EXPECT_EQ(table_constraints(), (std::vector<Stored>{{0, solver::EXACTLY_ONE, 0, 0, {}}}));
  EXPECT_EQ(solver::solve(), 1);
}

TEST_F(Rules, ComparisonOfHighBytesInsideThePageRange) {
  testsupport::fresh_analysis(0x1000, 0x100, 0x10, 0x11);
  struct Case {
    uint8_t value1, value2;
    bool stored;
  };
  for (const Case& c : {Case{0x0f, 0x10, false}, Case{0x10, 0x12, false}, Case{0x12, 0x11, false},
                        Case{0x11, 0x10, true}}) {
    solver::constraints_free();
    tracking::note_comparison(c.value1, nullptr, c.value2, nullptr);
    EXPECT_EQ(table_constraints().size(), c.stored ? 1u : 0u) << int{c.value1} << " " << int{c.value2};
  }
  EXPECT_EQ(table_constraints(), (std::vector<Stored>{{0, solver::RELOC_ALIKE, 0, 0, {}}}));

  // Unfiltered: a repeated byte that has become static since stays in its group.
  solver::constraints_free();
  const SourceList list1 = list_of({13, 12, 13});
  bits(13) = STATUS_STATIC;
  tracking::note_comparison(0x10, list1, 0x11, list_of({30}));
  EXPECT_EQ(table_constraints(),
            (std::vector<Stored>{{(12 + 13 + 13 + 30), solver::RELOC_ALIKE, 3, 1, {12, 13, 13, 30}}}));
}

// A byte that occurs twice in a sum is reported once, in the order of its first
// occurrence, and kept. Long lists take another path through the same rule.
TEST_F(Rules, RepeatedSourcesOfASumStay) {
  for (int padding : {0, 40}) {
    SCOPED_TRACE(padding);
    testsupport::fresh_analysis(0x1000, 0x100, 0x10, 0x10);
    driver::verbosity = 2;
    std::vector<uint16_t> offsets{15, 20, 30};
    for (int i = 0; i < padding; ++i) offsets.push_back(static_cast<uint16_t>(100 + i));
    offsets.push_back(20);
    offsets.push_back(15);
    const SourceList hi = list_of(offsets);
    const std::string out =
        testsupport::capture_stdout([&] { tracking::use_address(0x1080, nullptr, nullptr, hi); });
    const std::string reports =
        "Byte at $100d contributes more than once to a sum and won't be relocated.\n"
        "Byte at $1012 contributes more than once to a sum and won't be relocated.\n";
    EXPECT_EQ(out.substr(0, reports.size()), reports);
    EXPECT_EQ(bits(15), STATUS_STATIC | STATUS_MSB);
    EXPECT_EQ(bits(20), STATUS_STATIC | STATUS_MSB);
    if (padding == 0) {
      EXPECT_EQ(out, reports);
      EXPECT_EQ(bits(30), STATUS_RELOC | STATUS_MSB);
    } else {
      ASSERT_EQ(table_constraints().size(), 1u);
      EXPECT_EQ(table_constraints()[0].n1, 41u);
    }
  }
}

TEST_F(Rules, RepeatedSourcesAreQuietBelowVerbosityTwo) {
  driver::verbosity = 1;
  EXPECT_EQ(testsupport::capture_stdout(
                [] { tracking::use_address(0x1080, nullptr, nullptr, list_of({15, 16, 15})); }),
            "");
  EXPECT_EQ(bits(15), STATUS_STATIC | STATUS_MSB);
  EXPECT_EQ(bits(16), STATUS_RELOC | STATUS_MSB);
}

// The stop prints every node, static ones included, and ends with the plain status 8.
TEST_F(Rules, SumWithNothingToRelocateStops) {
  struct Case {
    std::vector<uint16_t> hi;
    std::vector<uint16_t> made_static;
    int verbosity;
    const char* out;
  };
  const Case cases[] = {
      {{12, 13}, {12, 13}, 0,
       "^Inconsistency: Want to relocate one of \\{\\$100a, \\$100b\\} but this would contradict other "
       "equations\\.\n$"},
      {{}, {}, 0, "^Inconsistency: Want to relocate one of \\{\\} but this would contradict other equations\\.\n$"},
      {{12, 12}, {}, 2,
       "^Byte at \\$100a contributes more than once to a sum and won't be relocated\\.\n"
       "Inconsistency: Want to relocate one of \\{\\$100a, \\$100a\\} but this would contradict other "
       "equations\\.\n$"},
  };
  for (const Case& c : cases) {
    testsupport::fresh_analysis(0x1000, 0x100, 0x10, 0x10);
    const SourceList hi = list_of(c.hi);
    for (uint16_t o : c.made_static) bits(o) = STATUS_STATIC;
    driver::verbosity = c.verbosity;
    driver::exit_status = driver::EXIT_OOB_WRITES;
    EXPECT_EXIT(
        {
          testsupport::stdout_to_stderr();
          tracking::use_address(0x1001, list_of({40}), nullptr, hi);
        },
        ::testing::ExitedWithCode(8), c.out);
  }
  // The zero-page address $00 is judged the same way.
  const SourceList zp_base = list_of({40});
  bits(40) = STATUS_STATIC;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        tracking::use_zp_address(zp_base, nullptr, 0);
      },
      ::testing::ExitedWithCode(8), "^Inconsistency: Want to relocate one of \\{\\$1026\\}");
}

TEST_F(Rules, LoadAddressHighByteMadeStaticIsAnInternalError) {
  driver::exit_status = driver::EXIT_OOB_WRITES;
  const char* message =
      "^Fatal Error: Internal error: the high byte of the load address \\(\\$0fff\\) would have to stay "
      "unrelocated; this tune's code can't be relocated\\.\n$";
  const SourceList page = list_of({1});
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        tracking::mark_sources_static(page);
      },
      ::testing::ExitedWithCode(32 | 14), message);
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        tracking::use_address(0x1040, page, nullptr, list_of({20}));  // as a low byte
      },
      ::testing::ExitedWithCode(32 | 14), message);
  bits(20) = STATUS_RELOC;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        tracking::use_address(0x1040, nullptr, nullptr, list_of({1, 20}));  // 20 is met last
      },
      ::testing::ExitedWithCode(32 | 14), message);
  // Met last, offset 1 is the one that stays relocated.
  tracking::use_address(0x1040, nullptr, nullptr, list_of({20, 1}));
  EXPECT_EQ(bits(20), STATUS_RELOC | STATUS_STATIC | STATUS_MSB);
}

// The same lists used again must see what other uses have learnt in between.
TEST_F(Rules, RepeatedUsesSeeNewFacts) {
  // {10, 11} in range: a constraint; then 11 is relocated by another address.
  const SourceList pair = list_of({10, 11});
  tracking::use_address(0x1000, nullptr, nullptr, pair);
  EXPECT_EQ(table_constraints().size(), 1u);
  tracking::use_address(0x1000, nullptr, nullptr, list_of({11}));
  EXPECT_EQ(solver::status_table[11].status_bits, STATUS_RELOC | STATUS_MSB);
  tracking::use_address(0x1000, nullptr, nullptr, pair);
  EXPECT_EQ(solver::status_table[10].status_bits, STATUS_STATIC | STATUS_MSB);

  // A zero-page use, then its byte made static as an opcode: the next use has no member.
  const SourceList base = list_of({20});
  tracking::use_zp_address(base, nullptr, 0x80);
  tracking::mark_sources_static(base);
  tracking::use_zp_address(base, nullptr, 0x80);
  EXPECT_EQ(stored_in(solver::deferred_zp[0x80], -1), (std::vector<Stored>{{-1, solver::EXACTLY_ONE, 0, 0, {}},
                                                                          {-1, solver::EXACTLY_ONE, 1, 0, {20}}}));
}

TEST_F(Rules, TraceRepeatsOnEveryUse) {
  driver::verbosity = 2;
  const SourceList hi = list_of({15, 16, 15});
  const std::string line = "Byte at $100d contributes more than once to a sum and won't be relocated.\n";
  EXPECT_EQ(testsupport::capture_stdout([&] {
              tracking::use_address(0x1080, nullptr, nullptr, hi);
              tracking::use_address(0x1080, nullptr, nullptr, hi);
              tracking::use_zp_address(hi, nullptr, 0x40);
              tracking::use_zp_address(hi, nullptr, 0x40);
            }),
            line + line + line + line);
}

TEST_F(Rules, NothingHappensWhileNotAnalysing) {
  const SourceList a = list_of({10, 11});
  const SourceList b = list_of({12});
  tracking::analysing = 0;
  tracking::mark_sources_static(a);
  tracking::use_address(0x1000, a, b, b);
  tracking::use_address(0xd400, a, b, b);
  tracking::use_zp_address(a, b, 0x80);
  tracking::note_comparison(0x10, a, 0x10, b);
  tracking::sum_rule(nullptr, 0);
  for (uint16_t o = 2; o < 0x102; ++o) EXPECT_EQ(bits(o), 0) << o;
  EXPECT_TRUE(table_constraints().empty());
  EXPECT_EQ(solver::deferred_zp[0x80], nullptr);
}

}  // namespace
