// Two analyses alive at once: what one learns (flags, constraints, lists and their
// arenas, printed lines) stays its own, and ending one leaves the other whole. The
// program is 256 bytes at $1000, so offset o is the byte at $0ffe + o.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "solver/solver.h"
#include "support/analysis.h"
#include "tracking/store_helpers.h"

namespace {

using namespace storetest;
using testsupport::TestAnalysis;
using tracking::STATUS_MSB;
using tracking::STATUS_RELOC;
using tracking::STATUS_STATIC;

// $1000: AD 05 10  LDA $1005   the operand's high byte ($1002, offset 4) is one to relocate
// $1003: 60        RTS
const std::vector<uint8_t> PROGRAM{0xad, 0x05, 0x10, 0x60};

bool untouched(TestAnalysis& t) {
  for (uint16_t o = 2; o < 0x102; ++o)
    if (t.bits(o) != 0) return false;
  return table_constraints(t.facts()).empty() && t.sources().arena_count() == 0 && t.memory().used() == 0 &&
         t.report.text().empty();
}

TEST(Analyses, TwoAtOnceShareNothing) {
  auto first = std::make_unique<TestAnalysis>(testsupport::AnalysisSetup{.verbosity = 2});
  TestAnalysis second({.verbosity = 2});
  auto first_machine = testsupport::blank_machine();

  // The first learns a static byte and a relocated one by a run, and a constraint over
  // a list that takes an arena node.
  EXPECT_EQ(first->run_program(*first_machine, PROGRAM), emu::RunResult::returned);
  EXPECT_EQ(first->bits(3), STATUS_STATIC);
  EXPECT_EQ(first->bits(4), STATUS_MSB | STATUS_RELOC);
  first->rules().use_address(0x1000, nullptr, nullptr, first->list_of({20, 21}));
  EXPECT_EQ(table_constraints(first->facts()).size(), 1u);
  EXPECT_EQ(first->sources().arena_count(), 1);
  EXPECT_EQ(first->report.text(), "Adding constraint: Exactly one reloc: {$1012, $1013}\n");
  EXPECT_TRUE(untouched(second));

  // The second builds the same list from its own nodes, and its constraints are its own.
  const tracking::SourceList pair = second.list_of({20, 21});
  EXPECT_NE(pair, first->list_of({20, 21}));
  EXPECT_EQ(second.sources().add(3, nullptr), second.sources().singleton(3)) << "offset 3 is static only in the first";
  second.rules().use_address(0x1000, nullptr, nullptr, second.list_of({30, 31}));
  EXPECT_EQ(table_constraints(second.facts()),
            (std::vector<Stored>{{61, tracking::EXACTLY_ONE, 2, 0, {30, 31}}}));
  EXPECT_EQ(table_constraints(first->facts()),
            (std::vector<Stored>{{41, tracking::EXACTLY_ONE, 2, 0, {20, 21}}}));

  // With the first gone, the second runs, finishes and solves on its own.
  first.reset();
  first_machine.reset();
  auto machine = testsupport::blank_machine();
  EXPECT_EQ(second.run_program(*machine, PROGRAM), emu::RunResult::returned);
  EXPECT_EQ(second.bits(4), STATUS_MSB | STATUS_RELOC);
  second.rules().use_address(0x1000, nullptr, nullptr, pair);
  second.facts().finish(*machine);
  EXPECT_EQ(solver::Solver(second.facts(), second.report, 0).solve(), 0);
  EXPECT_EQ(second.bits(30) | second.bits(31), STATUS_MSB | STATUS_STATIC | STATUS_RELOC);
  EXPECT_EQ(second.bits(20) | second.bits(21), STATUS_MSB | STATUS_STATIC | STATUS_RELOC);
  EXPECT_EQ(second.report.text(),
            "Adding constraint: Exactly one reloc: {$101c, $101d}\n"
            "Adding constraint: Exactly one reloc: {$1012, $1013}\n");
}

}  // namespace
