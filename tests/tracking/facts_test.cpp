// The status table and the constraint store: fresh flags, what counts as a duplicate,
// where a constraint lands, what gets printed, and the promotion of the zero-page
// constraints that waited for the end of the analysis. The program is 256 bytes at
// $1000, so offset o is the byte at $0ffe + o.
#include <gtest/gtest.h>

#include <string>

#include "support/analysis.h"
#include "tracking/store_helpers.h"

namespace {

using namespace storetest;
using testsupport::machine_writing;
using testsupport::TestAnalysis;
using tracking::EXACTLY_ONE;
using tracking::RELOC_ALIKE;

TEST(Store, FreshTableFlagsOnlyTheLoadAddress) {
  TestAnalysis t;
  const tracking::Facts& facts = t.facts();
  EXPECT_EQ(facts.prog_base, 0x0ffe);
  EXPECT_EQ(facts.progsize, 0x100);
  // Offsets 0 and 1 are the load address in front of the program, low byte first: the low byte has
  // to stay and the high byte is relocated from the start.
  EXPECT_EQ(facts.bits(0), tracking::STATUS_STATIC);
  EXPECT_EQ(facts.bits(1), tracking::STATUS_RELOC | tracking::STATUS_MSB);
  // The 256 program bytes follow the two address bytes, so the last offset is $101.
  for (int o = 2; o < 0x102; ++o) {
    ASSERT_EQ(facts.bits(static_cast<uint16_t>(o)), 0) << o;
    for (uint8_t byte : facts.status_table[o].zp_mask) ASSERT_EQ(byte, 0) << o;
    ASSERT_EQ(facts.status_table[o].watchers, nullptr);
  }
}

TEST(Store, SameMembersInAnotherOrderAreADuplicateThatCostsNothing) {
  TestAnalysis t({.verbosity = 2});
  // Offset 5 is $1003 and offset 18 is $1010. The members are given in descending order and come
  // out sorted, which is what lets the second call match the first.
  exactly_one(t.facts(), {18, 5});
  EXPECT_EQ(t.report.take_text(), "Adding constraint: Exactly one reloc: {$1003, $1010}\n");
  // Taken after the first constraint is stored, so any growth from here on belongs to the
  // duplicate.
  const std::size_t used = t.memory().used();
  exactly_one(t.facts(), {5, 18});
  EXPECT_EQ(t.report.text(), "");
  EXPECT_EQ(t.memory().used(), used) << "a duplicate must not allocate";
  // The first number is the bucket, the sum of the offsets: 5 + 18 = 23. Then come the kind, the
  // sizes of the two groups and the members.
  EXPECT_EQ(table_constraints(t.facts()), (std::vector<Stored>{{23, EXACTLY_ONE, 2, 0, {5, 18}}}));
}

// The offsets add up to 23 in each of the five calls, so the bucket can't tell them apart; kind,
// group sizes and member order must. The fifth call repeats the second and is the only one
// dropped.
TEST(Store, KindAndGroupsTellConstraintsApart) {
  TestAnalysis t({.verbosity = 2});
  tracking::Facts& facts = t.facts();
  reloc_alike(facts, {5}, {18});
  reloc_alike(facts, {18}, {5});
  // The members in storage are the same 5, 18 as in the first constraint; only the group sizes, 2
  // and 0 instead of 1 and 1, differ.
  add(facts, RELOC_ALIKE, {5, 18}, {});
  exactly_one(facts, {5, 18});
  reloc_alike(facts, {18}, {5});
  EXPECT_EQ(t.report.text(),
            "Adding constraint: Reloc alike: {$1003}, {$1010}\n"
            "Adding constraint: Reloc alike: {$1010}, {$1003}\n"
            "Adding constraint: Reloc alike: {$1003, $1010}, {}\n"
            "Adding constraint: Exactly one reloc: {$1003, $1010}\n");
  // One bucket, newest first.
  EXPECT_EQ(table_constraints(facts), (std::vector<Stored>{{23, EXACTLY_ONE, 2, 0, {5, 18}},
                                                           {23, RELOC_ALIKE, 2, 0, {5, 18}},
                                                           {23, RELOC_ALIKE, 1, 1, {18, 5}},
                                                           {23, RELOC_ALIKE, 1, 1, {5, 18}}}));
}

TEST(Store, GroupsAreSortedSeparatelyAndTheBucketWraps) {
  // The program has to be this large for offset $1ff0 to lie inside it: pages $10 to $4f are $4000
  // bytes.
  TestAnalysis t({.size = 0x4000, .last_page = 0x4f});
  // The sum is $2050, which the mask $1fff brings down to bucket $50. Each group is sorted by
  // itself, so $10 stays behind $1ff0.
  reloc_alike(t.facts(), {0x1ff0, 0x30}, {0x20, 0x10});
  EXPECT_EQ(table_constraints(t.facts()),
            (std::vector<Stored>{
                {(0x1ff0 + 0x30 + 0x20 + 0x10) & 0x1fff, RELOC_ALIKE, 2, 2, {0x30, 0x1ff0, 0x10, 0x20}}}));
}

// With no members the sum is 0. Both constraints stay, because their kinds differ.
TEST(Store, EmptyConstraintsGoToBucketZeroWithEmptyBraces) {
  TestAnalysis t({.verbosity = 2});
  exactly_one(t.facts(), {});
  reloc_alike(t.facts(), {}, {});
  EXPECT_EQ(t.report.text(),
            "Adding constraint: Exactly one reloc: {}\n"
            "Adding constraint: Reloc alike: {}, {}\n");
  EXPECT_EQ(stored_in(t.facts().constraint_table[0], 0).size(), 2u);
}

TEST(Store, DeferredConstraintsCountOnlyForWrittenAddresses) {
  TestAnalysis t({.verbosity = 2});
  tracking::Facts& facts = t.facts();
  // This one goes straight into the table, and its equal is deferred below, to show that the two
  // are compared only at the end.
  exactly_one(facts, {30});
  add(facts, EXACTLY_ONE, {10}, {}, &facts.deferred_zp[0x80]);
  add(facts, EXACTLY_ONE, {12, 11}, {}, &facts.deferred_zp[0x80]);
  add(facts, EXACTLY_ONE, {11, 12}, {}, &facts.deferred_zp[0x80]);  // duplicate in its own list
  add(facts, EXACTLY_ONE, {30}, {}, &facts.deferred_zp[0x80]);       // equal to one in the table
  add(facts, EXACTLY_ONE, {10}, {}, &facts.deferred_zp[0x81]);       // another address: its own list
  add(facts, EXACTLY_ONE, {40}, {}, &facts.deferred_zp[0x81]);
  EXPECT_EQ(t.report.take_text(), "Adding constraint: Exactly one reloc: {$101c}\n")
      << "deferred ones are not printed";
  // {10}, {11, 12} and {30}: the reordered pair was dropped, while {30} was kept because a
  // deferred constraint is compared only with its own list.
  EXPECT_EQ(deferred(facts, 0x80).size(), 3u);

  // Only $80 counts as written, so its list moves into the table and the list of $81, with offset
  // 40, goes away.
  facts.finish(*machine_writing({0x80}));
  // In list order, newest first; the one equal to a table constraint is dropped then.
  EXPECT_EQ(t.report.text(),
            "Adding constraint: Exactly one reloc: {$1009, $100a}\n"
            "Adding constraint: Exactly one reloc: {$1008}\n");
  EXPECT_EQ(table_constraints(facts), (std::vector<Stored>{{10, EXACTLY_ONE, 1, 0, {10}},
                                                           {23, EXACTLY_ONE, 2, 0, {11, 12}},
                                                           {30, EXACTLY_ONE, 1, 0, {30}}}));
  // finish empties the lists of written and unwritten addresses alike.
  for (const tracking::ConstraintRef* list : facts.deferred_zp) EXPECT_EQ(list, nullptr);
  EXPECT_EQ(watcher_count(facts, 40), 0) << "dropped with its unwritten address";
}

TEST(Store, WatchersListEveryMembership) {
  TestAnalysis t;
  tracking::Facts& facts = t.facts();
  exactly_one(facts, {10, 11});
  exactly_one(facts, {10, 12});
  reloc_alike(facts, {10}, {10, 13});
  facts.finish(*machine_writing({}));
  // One from each of the first two constraints and two from the third, where offset 10 is in both
  // groups.
  EXPECT_EQ(watcher_count(facts, 10), 4) << "a member twice in one constraint is watched twice";
  EXPECT_EQ(watcher_count(facts, 11), 1);
  EXPECT_EQ(watcher_count(facts, 13), 1);
  // Offset 14 is in no constraint and shows that neighbours pick up nothing.
  EXPECT_EQ(watcher_count(facts, 14), 0);
}

TEST(Store, FreeingTheStoreGivesBackEveryByte) {
  TestAnalysis t;
  tracking::Facts& facts = t.facts();
  exactly_one(facts, {10, 11});
  // Deferred under an address that finish sees as written, so the memory freed below covers a
  // promoted constraint as well as a direct one.
  add(facts, EXACTLY_ONE, {10}, {}, &facts.deferred_zp[0x80]);
  facts.finish(*machine_writing({0x80}));
  // Without this check the zero below would also hold for a store that had never counted anything.
  EXPECT_GT(t.memory().used(), 0u);
  facts.free_constraints();
  EXPECT_EQ(t.memory().used(), 0u);
  EXPECT_TRUE(table_constraints(facts).empty());
  // The watchers have to go together with the constraints, or the status table would keep pointing
  // at freed memory.
  EXPECT_EQ(watcher_count(facts, 10), 0);
}

}  // namespace
