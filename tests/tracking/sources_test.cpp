// SourceLists and their arenas: what Sources::add shares and refuses, when arenas open,
// and which arenas a reclaim may give back.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "base/status.h"
#include "support/analysis.h"

namespace {

using testsupport::AnalysisSetup;
using testsupport::stop_status;
using testsupport::TestAnalysis;
using tracking::ARENA_NODES;
using tracking::SourceArena;
using tracking::SourceList;

std::vector<uint16_t> offsets(SourceList list) {
  std::vector<uint16_t> out;
  for (; list != nullptr; list = list->rest) out.push_back(list->offset);
  return out;
}

// A list that costs exactly one arena node: offset 3 in front of the singleton of 2.
SourceList one_node(tracking::Sources& sources) { return sources.add(3, sources.add(2, nullptr)); }

// The arena that holds `first`, the first node handed out of it.
const SourceArena* arena_starting_at(SourceList first) {
  return reinterpret_cast<const SourceArena*>(reinterpret_cast<const char*>(first) -
                                              offsetof(SourceArena, nodes));
}

// At -vvv every sum gets a node of its own, so the arena counts are those of the plain
// scheme; the tests that count nodes run there.
constexpr AnalysisSetup PLAIN{.verbosity = 3};

TEST(Sources, SumFormedAgainSharesItsNodeBelowVerbosityThree) {
  TestAnalysis t({.verbosity = 2});
  const SourceList first = one_node(t.sources());
  EXPECT_EQ(one_node(t.sources()), first);
  EXPECT_NE(t.sources().add(4, t.sources().add(2, nullptr)), first);
  EXPECT_EQ(t.sources().arena_count(), 1);

  TestAnalysis plain(PLAIN);
  const SourceList fresh = one_node(plain.sources());
  EXPECT_NE(one_node(plain.sources()), fresh);

  // Nodes of released arenas are never handed out again: the same sum opens an arena.
  t.sources().free_arenas();
  const SourceList again = one_node(t.sources());
  EXPECT_EQ(t.sources().arena_count(), 1);
  EXPECT_EQ(offsets(again), (std::vector<uint16_t>{3, 2}));
}

TEST(Sources, SingletonThenSecondCopyThenRefused) {
  TestAnalysis t(PLAIN);
  tracking::Sources& sources = t.sources();
  const SourceList single = sources.add(7, nullptr);
  EXPECT_EQ(single, sources.singleton(7));
  EXPECT_EQ(offsets(single), (std::vector<uint16_t>{7}));
  EXPECT_EQ(sources.arena_count(), 0) << "a one-source value spends no arena node";

  const SourceList twice = sources.add(7, single);
  EXPECT_EQ(offsets(twice), (std::vector<uint16_t>{7, 7}));
  EXPECT_EQ(twice->rest, single) << "the new node shares the old list as its tail";

  EXPECT_EQ(sources.add(7, twice), twice) << "no offset occurs three times";
  EXPECT_EQ(sources.arena_count(), 1);
  // A different offset still goes in front, and the repeated one stays twice.
  EXPECT_EQ(offsets(sources.add(9, twice)), (std::vector<uint16_t>{9, 7, 7}));
}

TEST(Sources, StaticOffsetsAreNotAdded) {
  TestAnalysis t(PLAIN);
  tracking::Sources& sources = t.sources();
  const SourceList list = sources.add(4, nullptr);
  EXPECT_EQ(sources.add(0, list), list) << "offset 0 is static from the start";
  // A value of static bytes only keeps one of them, so that a stop can name it.
  EXPECT_EQ(sources.add(0, nullptr), sources.singleton(0));
  t.bits(5) |= tracking::STATUS_STATIC;
  EXPECT_EQ(sources.add(5, list), list);
  // Offset 1 is relocated, not static: it does get in.
  EXPECT_EQ(offsets(sources.add(1, list)), (std::vector<uint16_t>{1, 4}));
}

TEST(Sources, NodeAfterAFullArenaOpensTheNextOne) {
  TestAnalysis t(PLAIN);
  tracking::Sources& sources = t.sources();
  const SourceList first = one_node(sources);
  for (int i = 1; i < ARENA_NODES; ++i) ASSERT_EQ(one_node(sources), first + i) << "handed out by counting up";
  EXPECT_EQ(sources.arena_count(), 1);
  const SourceList node = one_node(sources);
  EXPECT_EQ(sources.arena_count(), 2);
  EXPECT_EQ(arena_starting_at(node)->link, arena_starting_at(first)) << "chained newest first";
  EXPECT_EQ(t.memory().used(), 2 * sizeof(SourceArena));
}

TEST(Sources, ReclaimKeepsOnlyArenasThatMemoryReaches) {
  TestAnalysis t(PLAIN);
  tracking::Sources& sources = t.sources();
  auto machine = testsupport::blank_machine();
  emu::Machine& m = *machine;

  one_node(sources);
  sources.reclaim(m);
  EXPECT_EQ(t.report.take_text(), "Reclaimed 0 arenas.\n") << "the head arena is never released";

  // Arena 1: one node kept by a single cell. Arena 2: nothing reachable. Arena 3 (head):
  // a node whose tail runs into arena 2 keeps that one alive through the head.
  for (int i = 1; i < ARENA_NODES - 1; ++i) one_node(sources);
  m.sources[0xc000] = one_node(sources);
  for (int i = 0; i < ARENA_NODES - 1; ++i) one_node(sources);
  const SourceList tail_in_arena2 = one_node(sources);
  EXPECT_EQ(sources.arena_count(), 2);
  for (int i = 0; i < ARENA_NODES; ++i) one_node(sources);
  for (int i = 0; i < ARENA_NODES - 1; ++i) one_node(sources);
  EXPECT_EQ(sources.arena_count(), 4);
  m.sources[0x0040] = sources.add(5, tail_in_arena2);  // last node of arena 4, the head
  m.sources[0x0041] = m.sources[0x0040];

  sources.reclaim(m);
  EXPECT_EQ(t.report.take_text(), "Reclaimed 1 arenas.\n");
  EXPECT_EQ(sources.arena_count(), 3);
  EXPECT_EQ(t.memory().used(), 3 * sizeof(SourceArena));
  // Again, with the head's node still marked from the pass before: its tail must be
  // walked anyway.
  sources.reclaim(m);
  EXPECT_EQ(t.report.take_text(), "Reclaimed 0 arenas.\n");
  EXPECT_EQ(sources.arena_count(), 3);
  EXPECT_EQ(offsets(m.sources[0xc000]), (std::vector<uint16_t>{3, 2}));
  EXPECT_EQ(offsets(m.sources[0x0040]), (std::vector<uint16_t>{5, 3, 2}));

  // Marks of the last pass must not keep an arena once nothing reaches it any more.
  for (int i = 1; i < ARENA_NODES; ++i) one_node(sources);
  m.sources.fill(nullptr);
  sources.reclaim(m);
  EXPECT_EQ(t.report.take_text(), "Reclaimed 3 arenas.\n");
  EXPECT_EQ(sources.arena_count(), 1);
}

TEST(Sources, FreeReleasesAllAndTheNextNodeOpensAFreshArena) {
  TestAnalysis t(PLAIN);
  tracking::Sources& sources = t.sources();
  for (int i = 0; i < ARENA_NODES + 1; ++i) one_node(sources);
  sources.free_arenas();
  EXPECT_EQ(t.report.take_text(), "Freed 2 arenas.\n");
  EXPECT_EQ(sources.arena_count(), 0);
  EXPECT_EQ(t.memory().used(), 0u);
  sources.free_arenas();
  EXPECT_EQ(t.report.take_text(), "Freed 0 arenas.\n");
  // The fresh arena is filled from its first node: a whole arena's worth fits in it.
  for (int i = 0; i < ARENA_NODES; ++i) one_node(sources);
  EXPECT_EQ(sources.arena_count(), 1);
  one_node(sources);
  EXPECT_EQ(sources.arena_count(), 2);
}

TEST(Sources, ReclaimWithoutArenasReportsZero) {
  auto machine = testsupport::blank_machine();
  TestAnalysis plain(PLAIN);
  plain.sources().reclaim(*machine);
  EXPECT_EQ(plain.report.text(), "Reclaimed 0 arenas.\n");
  TestAnalysis quiet({.verbosity = 2});
  quiet.sources().reclaim(*machine);
  EXPECT_EQ(quiet.report.text(), "");
}

TEST(Sources, ArenasPastTheMemoryCeilingStopTheAnalysis) {
  TestAnalysis t({.verbosity = 3, .memory_limit = 3 * sizeof(SourceArena) + 100});
  t.report.exit_status = base::EXIT_OOB_WRITES;
  int made = 0;
  EXPECT_EQ(stop_status([&] {
              for (; made < 4 * ARENA_NODES; ++made) one_node(t.sources());
            }),
            base::EXIT_OOB_WRITES | base::EXIT_MEMORY);
  EXPECT_EQ(t.report.text(),
            "Fatal Error: Out of memory: the analysis needs more than 1 MB for its provenance lists and "
            "constraints.\n");
  EXPECT_EQ(made, 3 * ARENA_NODES) << "every arena below the ceiling is used up first";
  EXPECT_EQ(t.sources().arena_count(), 3);
  EXPECT_EQ(t.memory().used(), 3 * sizeof(SourceArena)) << "the refused arena is not counted";
}

}  // namespace
