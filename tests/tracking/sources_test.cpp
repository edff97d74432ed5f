// SourceLists and their arenas: what source_add shares and refuses, when arenas open,
// and which arenas a reclaim may give back.
#include <gtest/gtest.h>

#include <vector>

#include "driver/report.h"
#include "driver/settings.h"
#include "emulator/machine.h"
#include "solver/solver.h"
#include "support/capture.h"
#include "tracking/reloc.h"

namespace {

using tracking::SourceList;
using tracking::source_add;

std::vector<uint16_t> offsets(SourceList list) {
  std::vector<uint16_t> out;
  for (; list != nullptr; list = list->rest) out.push_back(list->offset);
  return out;
}

emu::Machine& machine() {
  static auto* m = new emu::Machine{};
  m->sources.fill(nullptr);
  return *m;
}

// A list that costs exactly one arena node: offset 3 in front of the singleton of 2.
SourceList one_node() { return source_add(3, source_add(2, nullptr)); }

// At -vvv every sum gets a node of its own, so the arena counts are those of the plain
// scheme; the tests that count nodes run there.
class Sources : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::fresh_analysis(0x1000, 0x100, 0x10, 0x10);
    driver::verbosity = 3;
  }
  void TearDown() override {
    driver::verbosity = 0;
    tracking::arenas_free();
  }
};

TEST_F(Sources, SumFormedAgainSharesItsNodeBelowVerbosityThree) {
  driver::verbosity = 2;
  const SourceList first = one_node();
  EXPECT_EQ(one_node(), first);
  EXPECT_NE(source_add(4, source_add(2, nullptr)), first);
  driver::verbosity = 3;
  EXPECT_NE(one_node(), first);

  // Nodes of released arenas are never handed out again.
  driver::verbosity = 2;
  tracking::arenas_free();
  const SourceList again = one_node();
  EXPECT_EQ(again, &tracking::arena_head->nodes[0]);
}

TEST_F(Sources, AnalysingOffGivesTheEmptyList) {
  const SourceList list = source_add(5, nullptr);
  tracking::analysing = 0;
  EXPECT_EQ(source_add(6, list), nullptr);
  EXPECT_EQ(source_add(5, nullptr), nullptr);
  EXPECT_EQ(tracking::arena_count(), 0);
}

TEST_F(Sources, SingletonThenSecondCopyThenRefused) {
  const SourceList single = source_add(7, nullptr);
  EXPECT_EQ(single, &tracking::singleton_nodes[7]);
  EXPECT_EQ(tracking::arena_count(), 0) << "a one-source value spends no arena node";

  const SourceList twice = source_add(7, single);
  EXPECT_EQ(offsets(twice), (std::vector<uint16_t>{7, 7}));
  EXPECT_EQ(twice->rest, single) << "the new node shares the old list as its tail";

  EXPECT_EQ(source_add(7, twice), twice) << "no offset occurs three times";
  EXPECT_EQ(tracking::arena_count(), 1);
  // A different offset still goes in front, and the repeated one stays twice.
  EXPECT_EQ(offsets(source_add(9, twice)), (std::vector<uint16_t>{9, 7, 7}));
}

TEST_F(Sources, StaticOffsetsAreNotAdded) {
  const SourceList list = source_add(4, nullptr);
  EXPECT_EQ(source_add(0, list), list) << "offset 0 is static from the start";
  EXPECT_EQ(source_add(0, nullptr), nullptr);
  solver::status_table[5].status_bits |= solver::STATUS_STATIC;
  EXPECT_EQ(source_add(5, list), list);
  // Offset 1 is relocated, not static: it does get in.
  EXPECT_EQ(offsets(source_add(1, list)), (std::vector<uint16_t>{1, 4}));
}

TEST_F(Sources, NodeAfterAFullArenaOpensTheNextOne) {
  for (int i = 0; i < tracking::ARENA_NODES; ++i) one_node();
  EXPECT_EQ(tracking::arena_count(), 1);
  const tracking::SourceArena* first = tracking::arena_head;
  const SourceList node = one_node();
  EXPECT_EQ(tracking::arena_count(), 2);
  EXPECT_EQ(tracking::arena_head->link, first);
  EXPECT_EQ(node, &tracking::arena_head->nodes[0]);
}

TEST_F(Sources, ReclaimKeepsOnlyArenasThatMemoryReaches) {
  emu::Machine& m = machine();
  driver::verbosity = 3;

  one_node();
  EXPECT_EQ(testsupport::capture_stdout([&] { tracking::arenas_reclaim(m); }), "Reclaimed 0 arenas.\n")
      << "the head arena is never released";

  // Arena 1: one node kept by a single cell. Arena 2: nothing reachable. Arena 3 (head):
  // a node whose tail runs into arena 2 keeps that one alive through the head.
  for (int i = 1; i < tracking::ARENA_NODES - 1; ++i) one_node();
  m.sources[0xc000] = one_node();
  for (int i = 0; i < tracking::ARENA_NODES - 1; ++i) one_node();
  const SourceList tail_in_arena2 = one_node();
  EXPECT_EQ(tracking::arena_count(), 2);
  for (int i = 0; i < tracking::ARENA_NODES; ++i) one_node();
  for (int i = 0; i < tracking::ARENA_NODES - 1; ++i) one_node();
  EXPECT_EQ(tracking::arena_count(), 4);
  m.sources[0x0040] = source_add(5, tail_in_arena2);  // last node of arena 4, the head
  m.sources[0x0041] = m.sources[0x0040];

  EXPECT_EQ(testsupport::capture_stdout([&] { tracking::arenas_reclaim(m); }), "Reclaimed 1 arenas.\n");
  EXPECT_EQ(tracking::arena_count(), 3);
  // Again, with the head's node still marked from the pass before: its tail must be
  // walked anyway.
  EXPECT_EQ(testsupport::capture_stdout([&] { tracking::arenas_reclaim(m); }), "Reclaimed 0 arenas.\n");
  EXPECT_EQ(tracking::arena_count(), 3);
  EXPECT_EQ(offsets(m.sources[0xc000]), (std::vector<uint16_t>{3, 2}));
  EXPECT_EQ(offsets(m.sources[0x0040]), (std::vector<uint16_t>{5, 3, 2}));

  // Marks of the last pass must not keep an arena once nothing reaches it any more.
  for (int i = 1; i < tracking::ARENA_NODES; ++i) one_node();
  m.sources.fill(nullptr);
  EXPECT_EQ(testsupport::capture_stdout([&] { tracking::arenas_reclaim(m); }), "Reclaimed 3 arenas.\n");
  EXPECT_EQ(tracking::arena_count(), 1);
}

TEST_F(Sources, FreeReleasesAllAndTheNextNodeOpensAFreshArena) {
  for (int i = 0; i < tracking::ARENA_NODES + 1; ++i) one_node();
  driver::verbosity = 3;
  EXPECT_EQ(testsupport::capture_stdout([] { tracking::arenas_free(); }), "Freed 2 arenas.\n");
  EXPECT_EQ(tracking::arena_count(), 0);
  EXPECT_EQ(solver::analysis_memory_used, 0u);
  EXPECT_EQ(testsupport::capture_stdout([] { tracking::arenas_free(); }), "Freed 0 arenas.\n");
  const SourceList node = one_node();
  EXPECT_EQ(tracking::arena_count(), 1);
  EXPECT_EQ(node, &tracking::arena_head->nodes[0]);
}

TEST_F(Sources, ReclaimWithoutArenasReportsZero) {
  driver::verbosity = 3;
  EXPECT_EQ(testsupport::capture_stdout([] { tracking::arenas_reclaim(machine()); }), "Reclaimed 0 arenas.\n");
  driver::verbosity = 2;
  EXPECT_EQ(testsupport::capture_stdout([] { tracking::arenas_reclaim(machine()); }), "");
}

TEST_F(Sources, ArenasPastTheMemoryCeilingStopTheAnalysis) {
  solver::analysis_memory_limit = 3 * sizeof(tracking::SourceArena) + 100;
  driver::exit_status = 32;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        for (int i = 0; i < 4 * tracking::ARENA_NODES; ++i) one_node();
      },
      ::testing::ExitedWithCode(32 | 15),
      "^Fatal Error: Out of memory: the analysis needs more than 1 MB for its provenance lists and "
      "constraints\\.\n$");
}

}  // namespace
