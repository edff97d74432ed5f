// The status table and the constraint store: fresh flags, what counts as a duplicate,
// where a constraint lands, what gets printed, and the promotion of the zero-page
// constraints that waited for the end of the analysis. The program is 256 bytes at
// $1000, so offset o is the byte at $0ffe + o.
#include <gtest/gtest.h>

#include <string>

#include "driver/settings.h"
#include "emulator/machine.h"
#include "solver/store_helpers.h"
#include "support/capture.h"

namespace {

using namespace solvertest;
using solver::EXACTLY_ONE;
using solver::RELOC_ALIKE;

// Each call hands out the same static machine, so a later call changes what an earlier reference
// sees. Only written_map is cleared here; the other maps and lists keep whatever they held.
emu::Machine& machine_writing(std::initializer_list<int> zp_addresses) {
  static auto* m = new emu::Machine{};
  m->written_map.fill(0);
  for (int a : zp_addresses) m->written_map[a] = 1;
  return *m;
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override { testsupport::fresh_analysis(0x1000, 0x100, 0x10, 0x10); }
  // Tests raise this global to 2 to see the printed lines. TearDown also runs after a failed
  // ASSERT, so the setting cannot leak into the next test.
  void TearDown() override { driver::verbosity = 0; }
};

TEST_F(Store, FreshTableFlagsOnlyTheLoadAddress) {
  EXPECT_EQ(solver::prog_base, 0x0ffe);
  EXPECT_EQ(solver::progsize, 0x100);
  // Offsets 0 and 1 are the load address itself, low byte first, which is why prog_base is $1000 -
  // 2. The low byte stays fixed; the high byte moves with the program.
  EXPECT_EQ(bits(0), solver::STATUS_STATIC);
  EXPECT_EQ(bits(1), solver::STATUS_RELOC | solver::STATUS_MSB);
  // The table spans the 0x100 program bytes plus the two load-address bytes, so the last offset is
  // 0x101.
  for (int o = 2; o < 0x102; ++o) {
    ASSERT_EQ(bits(static_cast<uint16_t>(o)), 0) << o;
    for (uint8_t byte : solver::status_table[o].zp_mask) ASSERT_EQ(byte, 0) << o;
    ASSERT_EQ(solver::status_table[o].watchers, nullptr);
  }
}

TEST_F(Store, SameMembersInAnotherOrderAreADuplicateThatCostsNothing) {
  driver::verbosity = 2;
  EXPECT_EQ(testsupport::capture_stdout([] { exactly_one({18, 5}); }),
            "Adding constraint: Exactly one reloc: {$1003, $1010}\n");
  const std::size_t used = solver::analysis_memory_used;
  EXPECT_EQ(testsupport::capture_stdout([] { exactly_one({5, 18}); }), "");
  EXPECT_EQ(solver::analysis_memory_used, used) << "a duplicate must not allocate";
  // Members are stored sorted and the bucket is their sum, 5 + 18 = 23. Both orders therefore
  // reach the same list, where the duplicate is found.
  EXPECT_EQ(table_constraints(), (std::vector<Stored>{{23, EXACTLY_ONE, 2, 0, {5, 18}}}));
}

TEST_F(Store, KindAndGroupsTellConstraintsApart) {
  driver::verbosity = 2;
  const std::string out = testsupport::capture_stdout([] {
    reloc_alike({5}, {18});
    reloc_alike({18}, {5});
    // Holds the same array {5, 18} as the first call but split 2 + 0 instead of 1 + 1, so
    // comparing members without the group sizes would lose it.
    add(RELOC_ALIKE, {5, 18}, {});
    exactly_one({5, 18});
    // Repeats the second call. Its twin is third in the list by now, so the duplicate search must
    // go past the newest entry.
    reloc_alike({18}, {5});
  });
  EXPECT_EQ(out,
            "Adding constraint: Reloc alike: {$1003}, {$1010}\n"
            "Adding constraint: Reloc alike: {$1010}, {$1003}\n"
            "Adding constraint: Reloc alike: {$1003, $1010}, {}\n"
            "Adding constraint: Exactly one reloc: {$1003, $1010}\n");
  // One bucket, newest first.
  EXPECT_EQ(table_constraints(), (std::vector<Stored>{{23, EXACTLY_ONE, 2, 0, {5, 18}},
                                                      {23, RELOC_ALIKE, 2, 0, {5, 18}},
                                                      {23, RELOC_ALIKE, 1, 1, {18, 5}},
                                                      {23, RELOC_ALIKE, 1, 1, {5, 18}}}));
}

TEST_F(Store, GroupsAreSortedSeparatelyAndTheBucketWraps) {
  // Offset 0x1ff0 lies beyond the fixture's 256-byte program. $4000 bytes from $1000 end at $4fff,
  // hence the last page 0x4f.
  testsupport::fresh_analysis(0x1000, 0x4000, 0x10, 0x4f);
  // The sum is 0x2050, which the mask 0x1fff wraps to bucket 0x50. Sorting the four members
  // together would move 0x10 into the first group and change the meaning.
  reloc_alike({0x1ff0, 0x30}, {0x20, 0x10});
  EXPECT_EQ(table_constraints(), (std::vector<Stored>{{(0x1ff0 + 0x30 + 0x20 + 0x10) & 0x1fff, RELOC_ALIKE, 2, 2,
                                                       {0x30, 0x1ff0, 0x10, 0x20}}}));
}

TEST_F(Store, EmptyConstraintsGoToBucketZeroWithEmptyBraces) {
  driver::verbosity = 2;
  EXPECT_EQ(testsupport::capture_stdout([] {
              exactly_one({});
              reloc_alike({}, {});
            }),
            "Adding constraint: Exactly one reloc: {}\n"
            "Adding constraint: Reloc alike: {}, {}\n");
  // No members sum to 0, and the differing kinds keep the two from being duplicates.
  EXPECT_EQ(stored_in(solver::constraint_table[0], 0).size(), 2u);
}

TEST_F(Store, DeferredConstraintsCountOnlyForWrittenAddresses) {
  driver::verbosity = 2;
  const std::string added = testsupport::capture_stdout([] {
    exactly_one({30});
    add(EXACTLY_ONE, {10}, {}, &solver::deferred_zp[0x80]);
    add(EXACTLY_ONE, {12, 11}, {}, &solver::deferred_zp[0x80]);
    add(EXACTLY_ONE, {11, 12}, {}, &solver::deferred_zp[0x80]);  // duplicate in its own list
    // Accepted for now, because the duplicate search looks at the target list alone; the clash
    // with the table surfaces at promotion.
    add(EXACTLY_ONE, {30}, {}, &solver::deferred_zp[0x80]);       // equal to one in the table
    add(EXACTLY_ONE, {10}, {}, &solver::deferred_zp[0x81]);       // another address: its own list
    // Offset 40 occurs in no other constraint, so its watcher count later shows whether the list
    // of $81 was dropped.
    add(EXACTLY_ONE, {40}, {}, &solver::deferred_zp[0x81]);
  });
  EXPECT_EQ(added, "Adding constraint: Exactly one reloc: {$101c}\n") << "deferred ones are not printed";
  EXPECT_EQ(stored_in(solver::deferred_zp[0x80], -1).size(), 3u);

  const std::string promoted =
      testsupport::capture_stdout([] { solver::constraints_finish(machine_writing({0x80})); });
  // In list order, newest first; the one equal to a table constraint is dropped then.
  EXPECT_EQ(promoted,
            "Adding constraint: Exactly one reloc: {$1009, $100a}\n"
            "Adding constraint: Exactly one reloc: {$1008}\n");
  // Read back by ascending bucket, 10, 23, 30, which is not the order of promotion.
  EXPECT_EQ(table_constraints(), (std::vector<Stored>{{10, EXACTLY_ONE, 1, 0, {10}},
                                                      {23, EXACTLY_ONE, 2, 0, {11, 12}},
                                                      {30, EXACTLY_ONE, 1, 0, {30}}}));
  for (const solver::ConstraintRef* list : solver::deferred_zp) EXPECT_EQ(list, nullptr);
  EXPECT_EQ(watcher_count(40), 0) << "dropped with its unwritten address";
}

TEST_F(Store, WatchersListEveryMembership) {
  exactly_one({10, 11});
  exactly_one({10, 12});
  reloc_alike({10}, {10, 13});
  solver::constraints_finish(machine_writing({}));
  // One watcher comes from each exactly_one and two from the reloc_alike, where 10 stands in both
  // groups.
  EXPECT_EQ(watcher_count(10), 4) << "a member twice in one constraint is watched twice";
  EXPECT_EQ(watcher_count(11), 1);
  EXPECT_EQ(watcher_count(13), 1);
  EXPECT_EQ(watcher_count(14), 0);
}

TEST_F(Store, FreeingTheStoreGivesBackEveryByte) {
  exactly_one({10, 11});
  add(EXACTLY_ONE, {10}, {}, &solver::deferred_zp[0x80]);
  solver::constraints_finish(machine_writing({0x80}));
  // Without this, the zero expected below could also mean that nothing was ever counted.
  EXPECT_GT(solver::analysis_memory_used, 0u);
  solver::constraints_free();
  EXPECT_EQ(solver::analysis_memory_used, 0u);
  EXPECT_TRUE(table_constraints().empty());
  // The status table is still read after the store is gone, so its watcher heads must be null and
  // not point at freed entries.
  EXPECT_EQ(watcher_count(10), 0);
}

}  // namespace
