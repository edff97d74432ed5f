// Address-use rules: the flags and constraints that one use of a value produces, and
// the two stops (a sum with nothing left to relocate; the load address's high byte
// made static). The program is 256 bytes at $1000, relocating page $10, so offset o
// is the byte at $0ffe + o.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/status.h"
#include "solver/solver.h"
#include "support/analysis.h"
#include "support/assemble.h"
#include "tracking/store_helpers.h"

namespace {

using namespace storetest;
using testsupport::stop_status;
using testsupport::TestAnalysis;
using tracking::SourceList;
using tracking::STATUS_MSB;
using tracking::STATUS_RELOC;
using tracking::STATUS_STATIC;
using tracking::STATUS_ZP;

bool zp_bit(const TestAnalysis& t, uint16_t offset, int address) {
  return tracking::mask_has(t.analysis->facts.status_table[offset], address);
}

TEST(Rules, InRangeAddressRelocatesItsOnlyUndeterminedHighByte) {
  TestAnalysis t;
  t.rules().use_address(0x1050, t.list_of({10}), t.list_of({11}), t.list_of({12}));
  EXPECT_EQ(t.bits(12), STATUS_MSB | STATUS_RELOC);
  EXPECT_EQ(t.bits(10), STATUS_STATIC);
  EXPECT_EQ(t.bits(11), STATUS_STATIC);
  EXPECT_TRUE(table_constraints(t.facts()).empty());
}

TEST(Rules, InRangeAddressKeepsEveryHighByteButTheLastRelocated) {
  TestAnalysis t;
  // {1, 12}: the program's own page is relocated, so 12 must stay.
  t.rules().use_address(0x1050, nullptr, nullptr, t.list_of({1, 12}));
  EXPECT_EQ(t.bits(12), STATUS_MSB | STATUS_STATIC);
  EXPECT_EQ(t.bits(1), STATUS_MSB | STATUS_RELOC);

  // Two relocated: the one met last stays relocated, the other becomes a contradiction.
  t.bits(20) = STATUS_RELOC;
  t.bits(21) = STATUS_RELOC;
  t.rules().use_address(0x10ff, nullptr, nullptr, t.list_of({20, 21}));
  EXPECT_EQ(t.bits(20), STATUS_MSB | STATUS_RELOC | STATUS_STATIC);
  EXPECT_EQ(t.bits(21), STATUS_MSB | STATUS_RELOC);
}

TEST(Rules, InRangeAddressWithSeveralUndeterminedHighBytesMakesAConstraint) {
  TestAnalysis t({.verbosity = 2});
  t.rules().use_address(0x1000, nullptr, nullptr, t.list_of({18, 5, 0x1f}));
  EXPECT_EQ(t.report.text(), "Adding constraint: Exactly one reloc: {$1003, $1010, $101d}\n");
  EXPECT_EQ(table_constraints(t.facts()),
            (std::vector<Stored>{{(5 + 18 + 0x1f), tracking::EXACTLY_ONE, 3, 0, {5, 18, 0x1f}}}));
  EXPECT_EQ(t.bits(5), STATUS_MSB);
}

TEST(Rules, AbsoluteAddressInZeroPageIsAZeroPageUseOfItsLowByte) {
  TestAnalysis t;
  t.rules().use_address(0x0080, t.list_of({10}), nullptr, t.list_of({12}));
  EXPECT_EQ(t.bits(12), STATUS_MSB | STATUS_STATIC);
  EXPECT_EQ(t.bits(10), STATUS_ZP);
  EXPECT_TRUE(zp_bit(t, 10, 0x80));
  EXPECT_EQ(deferred(t.facts(), 0x80), (std::vector<Stored>{{-1, tracking::EXACTLY_ONE, 1, 0, {10}}}));
  EXPECT_TRUE(table_constraints(t.facts()).empty());
}

TEST(Rules, AddressOutsideTheRangeKeepsEverySource) {
  TestAnalysis t;
  t.rules().use_address(0xd418, t.list_of({10}), t.list_of({11}), t.list_of({12, 13}));
  EXPECT_EQ(t.bits(10), STATUS_STATIC);
  EXPECT_EQ(t.bits(11), STATUS_STATIC);
  EXPECT_EQ(t.bits(12), STATUS_STATIC | STATUS_MSB);
  EXPECT_EQ(t.bits(13), STATUS_STATIC | STATUS_MSB);
  EXPECT_TRUE(table_constraints(t.facts()).empty());
}

TEST(Rules, ZeroPageUseWaitsForTheEndOfTheAnalysis) {
  TestAnalysis t;
  // Base {10}, index {12, 11}: the static index byte is flagged but not merged.
  const SourceList index = t.list_of({12, 11});
  t.bits(12) = STATUS_STATIC;
  t.rules().use_zp_address(t.list_of({10}), index, 0xfb);
  for (uint16_t o : {10, 11, 12}) {
    EXPECT_TRUE(t.bits(o) & STATUS_ZP) << o;
    EXPECT_TRUE(zp_bit(t, o, 0xfb)) << o;
    EXPECT_FALSE(zp_bit(t, o, 0xfa)) << o;
  }
  EXPECT_EQ(deferred(t.facts(), 0xfb), (std::vector<Stored>{{-1, tracking::EXACTLY_ONE, 2, 0, {10, 11}}}));
  EXPECT_EQ(t.bits(10) & STATUS_RELOC, 0) << "nothing is decided before the analysis ends";

  // The same use again adds nothing; another address has its own list.
  t.rules().use_zp_address(t.list_of({10}), index, 0xfb);
  t.rules().use_zp_address(t.list_of({10}), nullptr, 0xfc);
  EXPECT_EQ(deferred(t.facts(), 0xfb).size(), 1u);
  EXPECT_EQ(deferred(t.facts(), 0xfc), (std::vector<Stored>{{-1, tracking::EXACTLY_ONE, 1, 0, {10}}}));
}

TEST(Rules, ZeroPageUseWithoutZeroPageRelocationOnlyFlags) {
  TestAnalysis t({.zp_reloc_enabled = false});
  t.rules().use_zp_address(t.list_of({10}), t.list_of({11}), 0x40);
  EXPECT_EQ(t.bits(10), STATUS_ZP);
  EXPECT_EQ(t.bits(11), STATUS_ZP);
  EXPECT_TRUE(zp_bit(t, 10, 0x40));
  EXPECT_EQ(t.facts().deferred_zp[0x40], nullptr);
}

// $00 is a zero-page address like the others, not "no zero-page address": its use waits
// for the analysis to end and counts only if the tune writes $00.
TEST(Rules, ZeroPageAddressZeroWaitsLikeTheOthers) {
  TestAnalysis t;
  t.rules().use_zp_address(t.list_of({10}), nullptr, 0x00);
  EXPECT_EQ(t.bits(10), STATUS_ZP);
  EXPECT_TRUE(zp_bit(t, 10, 0x00));
  EXPECT_EQ(deferred(t.facts(), 0x00), (std::vector<Stored>{{-1, tracking::EXACTLY_ONE, 1, 0, {10}}}));

  // Unwritten, the use drops out; a static base is then no contradiction.
  TestAnalysis s;
  const SourceList base = s.list_of({40});
  s.bits(40) = STATUS_STATIC;
  s.rules().use_zp_address(base, nullptr, 0x00);
  EXPECT_TRUE(s.report.text().empty());
  s.facts().finish(*testsupport::machine_writing({0x02}));
  EXPECT_TRUE(table_constraints(s.facts()).empty());
  EXPECT_EQ(solver::Solver(s.facts(), s.report, 0).solve(), 0);
}

TEST(Rules, ZeroPageUseOfOnlyStaticBytesLeavesNoSolutionIfTheAddressIsWritten) {
  TestAnalysis t;
  const SourceList base = t.list_of({10});
  t.bits(10) = STATUS_STATIC;
  t.rules().use_zp_address(base, nullptr, 0x90);
  t.rules().use_zp_address(base, nullptr, 0x91);
  EXPECT_EQ(deferred(t.facts(), 0x90), (std::vector<Stored>{{-1, tracking::EXACTLY_ONE, 0, 0, {}}}));
  t.facts().finish(*testsupport::machine_writing({0x91}));
  EXPECT_EQ(table_constraints(t.facts()), (std::vector<Stored>{{0, tracking::EXACTLY_ONE, 0, 0, {}}}));
  EXPECT_EQ(solver::Solver(t.facts(), t.report, 0).solve(), 1);
}

// Pages $10-$11: a tie needs both values in them or in the page after, one of them
// inside, and a single source on each side.
TEST(Rules, ComparisonTiesTwoPagesOfTheRange) {
  TestAnalysis t({.last_page = 0x11});
  struct Case {
    uint8_t value1, value2;
    std::vector<uint16_t> list1, list2;
    bool stored;
  };
  const Case cases[] = {
      {0x11, 0x10, {12}, {30}, true},
      {0x10, 0x12, {12}, {30}, true},   // an end pointer one past the data
      {0x12, 0x11, {12}, {30}, true},
      {0x12, 0x12, {12}, {30}, false},  // neither is a page of the range
      {0x0f, 0x10, {12}, {30}, false},
      {0x13, 0x10, {12}, {30}, false},
      {0x10, 0x11, {12, 13}, {30}, false},  // a sum
      {0x10, 0x11, {12}, {}, false},        // a value with no sources
  };
  for (const Case& c : cases) {
    t.facts().free_constraints();
    t.rules().note_comparison(c.value1, t.list_of(c.list1), c.value2, t.list_of(c.list2));
    EXPECT_EQ(table_constraints(t.facts()).size(), c.stored ? 1u : 0u) << int{c.value1} << " " << int{c.value2};
  }
  t.facts().free_constraints();
  t.rules().note_comparison(0x10, t.list_of({30}), 0x12, t.list_of({12}));
  EXPECT_EQ(table_constraints(t.facts()), (std::vector<Stored>{{(12 + 30), tracking::RELOC_ALIKE, 1, 1, {30, 12}}}));
}

// A byte that occurs twice in a sum is reported once, in the order of its first
// occurrence, and kept. Long lists take another path through the same rule.
TEST(Rules, RepeatedSourcesOfASumStay) {
  for (int padding : {0, 40}) {
    SCOPED_TRACE(padding);
    TestAnalysis t({.verbosity = 2});
    std::vector<uint16_t> offsets{15, 20, 30};
    for (int i = 0; i < padding; ++i) offsets.push_back(static_cast<uint16_t>(100 + i));
    offsets.push_back(20);
    offsets.push_back(15);
    t.rules().use_address(0x1080, nullptr, nullptr, t.list_of(offsets));
    const std::string& out = t.report.text();
    const std::string reports =
        "Byte at $100d contributes more than once to a sum and won't be relocated.\n"
        "Byte at $1012 contributes more than once to a sum and won't be relocated.\n";
    EXPECT_EQ(out.substr(0, reports.size()), reports);
    EXPECT_EQ(t.bits(15), STATUS_STATIC | STATUS_MSB);
    EXPECT_EQ(t.bits(20), STATUS_STATIC | STATUS_MSB);
    if (padding == 0) {
      EXPECT_EQ(out, reports);
      EXPECT_EQ(t.bits(30), STATUS_RELOC | STATUS_MSB);
    } else {
      ASSERT_EQ(table_constraints(t.facts()).size(), 1u);
      EXPECT_EQ(table_constraints(t.facts())[0].n1, 41u);
    }
  }
}

TEST(Rules, RepeatedSourcesAreQuietBelowVerbosityTwo) {
  TestAnalysis t({.verbosity = 1});
  t.rules().use_address(0x1080, nullptr, nullptr, t.list_of({15, 16, 15}));
  EXPECT_EQ(t.report.text(), "");
  EXPECT_EQ(t.bits(15), STATUS_STATIC | STATUS_MSB);
  EXPECT_EQ(t.bits(16), STATUS_RELOC | STATUS_MSB);
}

// The stop prints every node, static ones marked, and carries the plain status 8,
// without the warning bits gathered before it; a page no program byte formed is named
// by its address.
TEST(Rules, SumWithNothingToRelocateStops) {
  struct Case {
    std::vector<uint16_t> hi;
    std::vector<uint16_t> made_static;
    int verbosity;
    const char* out;
  };
  const Case cases[] = {
      {{12, 13}, {12, 13}, 0,
       "Inconsistency: Want to relocate one of {$100a (static), $100b (static)} but this would contradict other "
       "equations.\n"},
      {{}, {}, 0, "Inconsistency: Want to relocate the page of $1001, which no program byte forms.\n"},
      {{12, 12}, {}, 2,
       "Byte at $100a contributes more than once to a sum and won't be relocated.\n"
       "Inconsistency: Want to relocate one of {$100a (static), $100a (static)} but this would contradict other "
       "equations.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    TestAnalysis t({.verbosity = c.verbosity});
    const SourceList hi = t.list_of(c.hi);
    const SourceList lo = t.list_of({40});
    for (uint16_t o : c.made_static) t.bits(o) = STATUS_STATIC;
    t.report.exit_status = base::EXIT_OOB_WRITES;
    EXPECT_EQ(stop_status([&] { t.rules().use_address(0x1001, lo, nullptr, hi); }), base::EXIT_NO_SOLUTION);
    EXPECT_EQ(t.report.text(), c.out);
  }
}

// A page formed by adding only bytes that must stay, here a BPL opcode ($10) added to an
// AND's result (which has no sources), still names one of them in the stop.
TEST(Rules, PageOfStaticBytesOnlyNamesOneInTheStop) {
  const auto assembled = testsupport::assemble(R"(
        * = $1000
        lda #0
branch  bpl +
+       and #0
        clc
        adc branch
        sta $fc
        lda #0
        sta $fb
        ldy #0
        lda ($fb),y
        rts
)");
  if (!assembled) GTEST_SKIP() << "no 64tass";
  const std::vector<uint8_t>& program = assembled->bytes;
  ASSERT_FALSE(program.empty());
  TestAnalysis t;
  auto machine = testsupport::blank_machine();
  EXPECT_EQ(stop_status([&] { t.run_program(*machine, program); }), base::EXIT_NO_SOLUTION);
  EXPECT_EQ(t.report.text(),
            "Inconsistency: Want to relocate one of {$1002 (static)} but this would contradict other equations.\n");
}

// Unlike the inconsistency, this stop keeps the warning bits gathered before it.
TEST(Rules, LoadAddressHighByteMadeStaticIsAnInternalError) {
  TestAnalysis t;
  t.report.exit_status = base::EXIT_OOB_WRITES;
  const std::string message =
      "Fatal Error: Internal error: the high byte of the load address ($0fff) would have to stay "
      "unrelocated; this tune's code can't be relocated.\n";
  const SourceList page = t.list_of({1});
  const auto expect_stop = [&](auto body) {
    EXPECT_EQ(stop_status(body), base::EXIT_OOB_WRITES | base::EXIT_INTERNAL);
    EXPECT_EQ(t.report.take_text(), message);
    EXPECT_EQ(t.bits(1), STATUS_RELOC | STATUS_MSB) << "offset 1 never becomes static";
  };
  expect_stop([&] { t.rules().mark_sources_static(page); });
  expect_stop([&] { t.rules().use_address(0x1040, page, nullptr, t.list_of({20})); });  // as a low byte
  t.bits(20) = STATUS_RELOC;
  expect_stop([&] { t.rules().use_address(0x1040, nullptr, nullptr, t.list_of({1, 20})); });  // 20 is met last
  // Met last, offset 1 is the one that stays relocated.
  t.rules().use_address(0x1040, nullptr, nullptr, t.list_of({20, 1}));
  EXPECT_EQ(t.bits(20), STATUS_RELOC | STATUS_STATIC | STATUS_MSB);
  EXPECT_EQ(t.report.text(), "");
}

// The same lists used again must see what other uses have learnt in between.
TEST(Rules, RepeatedUsesSeeNewFacts) {
  TestAnalysis t;
  // {10, 11} in range: a constraint; then 11 is relocated by another address.
  const SourceList pair = t.list_of({10, 11});
  t.rules().use_address(0x1000, nullptr, nullptr, pair);
  EXPECT_EQ(table_constraints(t.facts()).size(), 1u);
  t.rules().use_address(0x1000, nullptr, nullptr, t.list_of({11}));
  EXPECT_EQ(t.facts().bits(11), STATUS_RELOC | STATUS_MSB);
  t.rules().use_address(0x1000, nullptr, nullptr, pair);
  EXPECT_EQ(t.facts().bits(10), STATUS_STATIC | STATUS_MSB);

  // A zero-page use, then its byte made static as an opcode: the next use has no member.
  const SourceList base = t.list_of({20});
  t.rules().use_zp_address(base, nullptr, 0x80);
  t.rules().mark_sources_static(base);
  t.rules().use_zp_address(base, nullptr, 0x80);
  EXPECT_EQ(deferred(t.facts(), 0x80), (std::vector<Stored>{{-1, tracking::EXACTLY_ONE, 0, 0, {}},
                                                            {-1, tracking::EXACTLY_ONE, 1, 0, {20}}}));
}

TEST(Rules, TraceRepeatsOnEveryUse) {
  TestAnalysis t({.verbosity = 2});
  const SourceList hi = t.list_of({15, 16, 15});
  const std::string line = "Byte at $100d contributes more than once to a sum and won't be relocated.\n";
  t.rules().use_address(0x1080, nullptr, nullptr, hi);
  t.rules().use_address(0x1080, nullptr, nullptr, hi);
  t.rules().use_zp_address(hi, nullptr, 0x40);
  t.rules().use_zp_address(hi, nullptr, 0x40);
  EXPECT_EQ(t.report.text(), line + line + line + line);
}

}  // namespace
