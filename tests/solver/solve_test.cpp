// Propagation and search: the evaluation of each kind, the order of guesses and their
// trace, deep searches, the consistency check, and a comparison with a plainly
// recursive search (one full flag snapshot per guess) on random stores. The program
// is 256 bytes at $1000, so offset o is the byte at $0ffe + o.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/status.h"
#include "solver/solver.h"
#include "support/analysis.h"
#include "tracking/store_helpers.h"

namespace {

using tracking::STATUS_MSB;
using tracking::STATUS_RELOC;
using tracking::STATUS_STATIC;
using tracking::STATUS_ZP;

// An analysis whose store a test fills by hand, and the solver over it.
struct Store : testsupport::TestAnalysis {
  using TestAnalysis::TestAnalysis;

  void exactly_one(const std::vector<uint16_t>& members) { storetest::exactly_one(facts(), members); }
  void reloc_alike(const std::vector<uint16_t>& group1, const std::vector<uint16_t>& group2) {
    storetest::reloc_alike(facts(), group1, group2);
  }
  // The machine is blank, so no address counts as written. Tests call this after adding their
  // constraints and before solving.
  void finish() { facts().finish(*testsupport::blank_machine()); }
  // Solves with the trace of -vv on, which is all the report then holds.
  int traced_solve() {
    // Drops whatever was reported before, so that the expected trace can be compared as a whole
    // string.
    report.take_text();
    return solver::Solver(facts(), report, 2).solve();
  }
  std::string trace() const { return report.text(); }
};

// Repeats the solver's wording, since traces are compared character by character. Offset 10 gives
// $1008. The reference search builds its trace from the same helper.
std::string guessing(uint16_t offset) {
  char line[64];
  std::snprintf(line, sizeof line, "Guessing that $%04x should not be relocated.\n", 0x0ffe + offset);
  return line;
}
// The line for the second branch of a guess, which follows "Backtracking." in a trace.
std::string assuming(uint16_t offset) {
  char line[64];
  std::snprintf(line, sizeof line, "Assuming that $%04x should be relocated.\n", 0x0ffe + offset);
  return line;
}

TEST(Solve, NothingToSolve) {
  Store s;
  s.finish();
  EXPECT_EQ(s.traced_solve(), 0);
  EXPECT_EQ(s.trace(), "");
}

// With no member relocated and one undetermined, the constraint leaves a single choice, so
// propagation decides it before the search needs a guess.
TEST(Solve, SingleUndeterminedMemberIsRelocatedWithoutAGuess) {
  Store s;
  s.exactly_one({10});
  s.finish();
  EXPECT_EQ(s.traced_solve(), 0);
  EXPECT_EQ(s.trace(), "");
  EXPECT_EQ(s.bits(10), STATUS_RELOC);
}

// The buckets are 21 and 23, so x, first member of the first constraint, is guessed. Static x
// leaves y as the only candidate, and relocated y then forces z static through the second
// constraint.
TEST(Solve, OneGuessSettlesAChain) {
  Store s;
  const uint16_t x = 10, y = 11, z = 12;
  s.exactly_one({x, y});
  s.exactly_one({y, z});
  s.finish();
  EXPECT_EQ(s.traced_solve(), 0);
  EXPECT_EQ(s.trace(), guessing(x));
  EXPECT_EQ(s.bits(x), STATUS_STATIC);
  EXPECT_EQ(s.bits(y), STATUS_RELOC);
  EXPECT_EQ(s.bits(z), STATUS_STATIC);
}

TEST(Solve, UnsatisfiableConstraintsFailInTheFirstSweep) {
  struct Case {
    const char* name;
    std::vector<uint16_t> static_bytes, relocated;
    bool alike;
    std::vector<uint16_t> members;
  };
  // The last case has equal counts, 2 and 2, and still fails, because neither count may exceed
  // one.
  const Case cases[] = {
      {"no member", {}, {}, false, {}},
      {"all static", {10, 11}, {}, false, {10, 11}},
      {"two relocated", {}, {10, 11}, false, {10, 11, 12}},
      {"alike with two relocated", {}, {10, 11}, true, {10, 11}},
  };
  for (const Case& c : cases) {
    Store s;
    for (uint16_t o : c.static_bytes) s.bits(o) = STATUS_STATIC;
    for (uint16_t o : c.relocated) s.bits(o) = STATUS_RELOC;
    if (c.alike)
      s.reloc_alike(c.members, c.members);
    else
      s.exactly_one(c.members);
    s.finish();
    // Failure with an empty trace means that propagation alone found the contradiction, before a
    // first guess.
    EXPECT_EQ(s.traced_solve(), 1) << c.name;
    EXPECT_EQ(s.trace(), "") << c.name;
  }
}

// x static forces y and z relocated, which {y, z} (alike with itself) forbids.
TEST(Solve, FailedStaticGuessBacktracksToRelocated) {
  Store s;
  const uint16_t x = 10, y = 20, z = 30;
  s.exactly_one({x, y});
  s.exactly_one({x, z});
  // Comparing a group with itself makes the two counts equal whatever the flags, so what remains
  // is the limit of one relocated member.
  s.reloc_alike({y, z}, {y, z});
  s.finish();
  EXPECT_EQ(s.traced_solve(), 0);
  EXPECT_EQ(s.trace(), guessing(x) + "Backtracking.\n" + assuming(x));
  EXPECT_EQ(s.bits(x), STATUS_RELOC);
  EXPECT_EQ(s.bits(y), STATUS_STATIC);
  EXPECT_EQ(s.bits(z), STATUS_STATIC);
}

// Static x relocates both y and z, which is one too many for {y, z}; relocated x makes both
// static, which is one too few. Since no earlier guess is left to revise, the search ends with 1
// and no second "Backtracking." line.
TEST(Solve, BothBranchesFailing) {
  Store s;
  const uint16_t x = 10, y = 20, z = 30;
  s.exactly_one({x, y});
  s.exactly_one({x, z});
  s.exactly_one({y, z});
  s.finish();
  EXPECT_EQ(s.traced_solve(), 1);
  EXPECT_EQ(s.trace(), guessing(x) + "Backtracking.\n" + assuming(x));
}

// Each group counts its own members; a group with a relocated member keeps the rest, and
// a settled group decides the other.
TEST(Solve, RelocAlikeTiesTheTwoGroups) {
  struct Case {
    const char* name;
    std::vector<uint16_t> group1, group2;
    std::vector<uint8_t> flags;  // of 10, 11, 12
    int result;
    std::vector<uint8_t> after;  // of 10, 11, 12 when solved
  };
  const uint8_t S = STATUS_STATIC, R = STATUS_RELOC;
  const Case cases[] = {
      {"one each, both relocated", {10}, {11}, {R, R, 0}, 0, {R, R, 0}},
      {"one each, only the first relocated", {10}, {11}, {R, S, 0}, 1, {}},
      {"a relocated byte relocates its partner", {10}, {11}, {R, 0, 0}, 0, {R, R, 0}},
      {"... from the second group too", {11}, {10}, {R, 0, 0}, 0, {R, R, 0}},
      {"a kept byte keeps its partner", {10}, {11}, {S, 0, 0}, 0, {S, S, 0}},
      {"a kept group keeps the whole other", {10}, {11, 12}, {S, 0, 0}, 0, {S, S, S}},
      {"the second group counts its own members", {10}, {11, 12}, {R, S, 0}, 0, {R, S, R}},
      {"a short second group is not the first", {10, 11}, {12}, {S, R, S}, 1, {}},
      {"a relocated member keeps the rest of its group", {10, 11}, {12}, {R, 0, R}, 0, {R, S, R}},
      {"two relocated in one group", {10}, {11, 12}, {0, R, R}, 1, {}},
  };
  for (const Case& c : cases) {
    Store s;
    for (uint16_t i = 0; i < 3; ++i) s.bits(static_cast<uint16_t>(10 + i)) = c.flags[i];
    s.reloc_alike(c.group1, c.group2);
    s.finish();
    ASSERT_EQ(s.traced_solve(), c.result) << c.name;
    EXPECT_EQ(s.trace(), "") << c.name << ": settled without a guess";
    for (uint16_t i = 0; i < c.after.size(); ++i)
      EXPECT_EQ(s.bits(static_cast<uint16_t>(10 + i)) & (S | R), c.after[i]) << c.name << " byte " << 10 + i;
  }
}

// A byte relocated only through a tie is the high byte it is compared with: it gets
// STATUS_MSB, so that the rewrite moves it by the page delta.
TEST(Solve, TiedByteBecomesAHighByte) {
  Store s;
  s.bits(10) = STATUS_RELOC | STATUS_MSB;
  s.bits(12) = STATUS_ZP;
  s.reloc_alike({10}, {11});
  s.exactly_one({12});
  s.finish();
  EXPECT_EQ(s.traced_solve(), 0);
  EXPECT_EQ(s.bits(11), STATUS_RELOC | STATUS_MSB);
  EXPECT_EQ(s.bits(12), STATUS_RELOC | STATUS_ZP) << "a zero-page byte stays one";
}

// A thousand nested guesses, then one whose static branch fails: only that guess's
// changes are undone.
TEST(Solve, DeepSearch) {
  // Offsets reach past 2000 here, more than the default 0x100 bytes hold. The last page follows
  // from $1000 + $1000 - 1 = $1fff.
  Store s({.size = 0x1000, .last_page = 0x1f});
  constexpr int PAIRS = 1000;
  // Pair i covers offsets 2 + 2i and 3 + 2i with the sum 5 + 4i, so the pairs share no byte and
  // each needs a guess of its own.
  for (int i = 0; i < PAIRS; ++i)
    s.exactly_one({static_cast<uint16_t>(2 + 2 * i), static_cast<uint16_t>(3 + 2 * i)});
  // The pairs' sums end at 4001, while {x, y} and {x, z} sum to 4030 and 4040. This puts the
  // failing guess deepest in the search.
  const uint16_t x = 2010, y = 2020, z = 2030;  // buckets past all the pairs'
  s.exactly_one({x, y});
  s.exactly_one({x, z});
  s.reloc_alike({y, z}, {y, z});
  s.finish();
  EXPECT_EQ(s.traced_solve(), 0);
  std::string expected;
  for (int i = 0; i < PAIRS; ++i) expected += guessing(static_cast<uint16_t>(2 + 2 * i));
  expected += guessing(x) + "Backtracking.\n" + assuming(x);
  EXPECT_EQ(s.trace(), expected);
  // Undoing the failed guess on x must leave the thousand decisions made before it intact.
  for (int i = 0; i < PAIRS; ++i) {
    ASSERT_EQ(s.bits(static_cast<uint16_t>(2 + 2 * i)), STATUS_STATIC) << i;
    ASSERT_EQ(s.bits(static_cast<uint16_t>(3 + 2 * i)), STATUS_RELOC) << i;
  }
  EXPECT_EQ(s.bits(x), STATUS_RELOC);
  EXPECT_EQ(s.bits(y), STATUS_STATIC);
  EXPECT_EQ(s.bits(z), STATUS_STATIC);
}

// Ten free pairs ahead of three members that can't all hold: every choice of the pairs
// is tried before the search fails, some two thousand guesses. A smaller budget cuts
// the search off with a stop of its own, status 8 and a line that says so.
TEST(Solve, SearchStopsAtItsBudgetOfGuesses) {
  const auto fill = [](Store& s) {
    for (uint16_t i = 0; i < 10; ++i) s.exactly_one({static_cast<uint16_t>(2 + 2 * i), static_cast<uint16_t>(3 + 2 * i)});
    s.exactly_one({2010, 2020});  // buckets past the pairs'
    s.exactly_one({2010, 2030});
    s.exactly_one({2020, 2030});
    s.finish();
  };
  Store whole({.size = 0x1000, .last_page = 0x1f});
  fill(whole);
  EXPECT_EQ(solver::Solver(whole.facts(), whole.report, 0).solve(), 1);

  Store cut({.size = 0x1000, .last_page = 0x1f});
  fill(cut);
  cut.report.exit_status = base::EXIT_OOB_WRITES;
  solver::Solver solver(cut.facts(), cut.report, 0);
  solver.set_guess_budget(100);
  EXPECT_EQ(testsupport::stop_status([&] { solver.solve(); }), base::EXIT_OOB_WRITES | base::EXIT_NO_SOLUTION);
  EXPECT_EQ(cut.report.text(), "Fatal Error: No solution found: the search was cut off after 100 guesses.\n");
}

// A byte that had better stay (a zero-page operand whose addresses can't all move into
// the range) is guessed static first when the first solution relocates it; one that must
// move, or a second search that keeps no more of them, leaves the first solution.
TEST(Solve, PreferredStaticBytesAreKeptWhereASolutionAllows) {
  const uint16_t table1 = 10, table2 = 11, operand = 20, forced = 30;
  struct Case {
    const char* name;
    std::vector<uint16_t> preferred;
    uint8_t table, operand;
  };
  const Case cases[] = {
      {"no preference", {}, STATUS_STATIC, STATUS_RELOC},
      {"operand preferred", {operand}, STATUS_RELOC, STATUS_STATIC},
      {"operand and a byte that must move", {forced, operand}, STATUS_RELOC, STATUS_STATIC},
      {"only a byte that must move", {forced}, STATUS_STATIC, STATUS_RELOC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store s;
    s.exactly_one({table1, operand});  // the first bucket: table1 is guessed first
    s.exactly_one({table2, operand});
    s.exactly_one({forced});
    s.finish();
    solver::Solver solver(s.facts(), s.report, 0);
    solver.prefer_static(c.preferred);
    EXPECT_EQ(solver.solve(), 0);
    EXPECT_EQ(s.bits(table1), c.table);
    EXPECT_EQ(s.bits(table2), c.table);
    EXPECT_EQ(s.bits(operand), c.operand);
    EXPECT_EQ(s.bits(forced), STATUS_RELOC);
  }
}

TEST(Solve, ConsistencyCheck) {
  Store s;
  // Built before any flag is set: the check reads the flags as they are when it is called, and it
  // needs no constraints.
  solver::Solver solver(s.facts(), s.report, 0);
  s.bits(10) = STATUS_ZP | STATUS_MSB;
  EXPECT_EQ(solver.check_consistency(), 0);
  EXPECT_EQ(s.report.text(), "");
  // A byte used both as a zero-page address and as a high byte cannot be relocated, so the check
  // marks it static.
  EXPECT_EQ(s.bits(10), STATUS_ZP | STATUS_MSB | STATUS_STATIC);

  // The two uses make this byte static, which contradicts its relocated flag. It is offset 20, the
  // $1012 of the message; offset 30 conflicts as well but goes unreported, since the check stops
  // at the first conflict.
  s.bits(20) = STATUS_ZP | STATUS_MSB | STATUS_RELOC;
  s.bits(30) = STATUS_STATIC | STATUS_RELOC;
  s.bits(40) = STATUS_ZP | STATUS_MSB;
  EXPECT_EQ(solver.check_consistency(), 1);
  EXPECT_EQ(s.report.text(),
            "Inconsistency detected! Byte at $1012 can't be both relocated and not relocated at the same "
            "time.\n");
  EXPECT_EQ(s.bits(40), STATUS_ZP | STATUS_MSB) << "later bytes are not examined";
}

// --- comparison with the plain recursive search ---

// The search as plainly recursive code, snapshotting every flag at each guess; it
// decides through a solver of its own, so that deciding a byte wakes its watchers.
class Reference {
 public:
  // Verbosity 0 keeps the deciding solver from adding trace lines. The store is held by reference
  // and must outlive this object.
  explicit Reference(Store& store) : store_(store), decide_(store.facts(), store.report, 0) {}

  // Returns 0 with the solution left in the flags, or 1 when the current flags admit none. It
  // first propagates until nothing is dirty, then guesses one byte static and, if that fails,
  // relocated.
  int solve() {
    for (bool stable = false; !stable;) {
      stable = true;
      for (tracking::ConstraintRef* ref : store_.facts().constraint_table)
        for (; ref != nullptr; ref = ref->rest) {
          if (!ref->constraint->dirty) continue;
          // Cleared before the evaluation, so that a decision made inside it can mark this same
          // constraint dirty again.
          ref->constraint->dirty = 0;
          // Decisions may have woken constraints in buckets already passed, so another sweep is
          // needed.
          stable = false;
          if (evaluate(*ref->constraint)) return 1;
        }
    }
    int guess = -1;
    // Takes the first undetermined member in bucket, list and member order. The solver must pick
    // the same one for the traces to match.
    for (tracking::ConstraintRef* ref : store_.facts().constraint_table)
      for (; ref != nullptr && guess < 0; ref = ref->rest)
        for (uint32_t i = 0; i < ref->constraint->n1 + ref->constraint->n2 && guess < 0; ++i)
          if (!(bits(ref->constraint->members[i]) & (STATUS_STATIC | STATUS_RELOC)))
            guess = ref->constraint->members[i];
    // No constraint has an undetermined member left and propagation found no conflict, so this is
    // a solution. Bytes outside the constraints may remain undecided.
    if (guess < 0) return 0;
    const auto offset = static_cast<uint16_t>(guess);
    std::vector<uint8_t> snapshot;
    for (int o = 0; o < store_.facts().progsize + 2; ++o) snapshot.push_back(bits(static_cast<uint16_t>(o)));
    trace += guessing(offset);
    // A nonzero result from set_static is already a contradiction, and the deeper search is then
    // skipped.
    if (decide_.set_static(offset) == 0 && solve() == 0) return 0;
    trace += "Backtracking.\n";
    // Flags are restored but dirty marks are not. A mark left over from the failed branch costs
    // one more evaluation and does not change the outcome.
    for (int o = 0; o < store_.facts().progsize + 2; ++o) store_.bits(static_cast<uint16_t>(o)) = snapshot[o];
    trace += assuming(offset);
    if (decide_.set_relocated(offset)) return 1;
    // The second branch is the last one for this byte, so its failure goes straight to the guess
    // before it.
    return solve();
  }

  std::string trace;

 private:
  // Reads through facts(), because the store's own non-const accessor counts as a change made by
  // hand and advances the generation.
  uint8_t bits(uint16_t offset) const { return store_.facts().bits(offset); }

  // Relocated and undetermined members of members[from, to).
  std::pair<int, int> counts(const tracking::Constraint& c, uint32_t from, uint32_t to) const {
    int relocated = 0, undetermined = 0;
    for (uint32_t i = from; i < to; ++i) {
      relocated += (bits(c.members[i]) & STATUS_RELOC) != 0;
      undetermined += (bits(c.members[i]) & (STATUS_STATIC | STATUS_RELOC)) == 0;
    }
    return {relocated, undetermined};
  }
  int set_all_static(const tracking::Constraint& c, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
      if (!(bits(c.members[i]) & STATUS_RELOC) && decide_.set_static(c.members[i])) return 1;
    return 0;
  }

  // One step at a time; each change wakes the constraint for the next.
  int evaluate_tie(const tracking::Constraint& c) {
    const uint32_t bounds[2][2] = {{0, c.n1}, {c.n1, c.n1 + c.n2}};
    for (const auto& g : bounds) {
      const auto [relocated, undetermined] = counts(c, g[0], g[1]);
      if (relocated > 1) return 1;
      if (relocated == 1 && undetermined > 0) return set_all_static(c, g[0], g[1]);
    }
    for (int side = 0; side < 2; ++side) {
      const auto [known_relocated, known_undetermined] = counts(c, bounds[side][0], bounds[side][1]);
      const auto [relocated, undetermined] = counts(c, bounds[1 - side][0], bounds[1 - side][1]);
      if (known_undetermined > 0) continue;
      if (undetermined == 0 && relocated != known_relocated) return 1;
      if (undetermined > 0 && known_relocated == 0) return set_all_static(c, bounds[1 - side][0], bounds[1 - side][1]);
      if (undetermined == 1 && known_relocated == 1)
        for (uint32_t i = bounds[1 - side][0]; i < bounds[1 - side][1]; ++i)
          if (!(bits(c.members[i]) & (STATUS_STATIC | STATUS_RELOC))) return decide_.set_relocated(c.members[i]);
    }
    return 0;
  }

  int evaluate(const tracking::Constraint& c) {
    if (c.kind == tracking::RELOC_ALIKE) return evaluate_tie(c);
    if (c.n1 == 0) return 1;
    int n_do = 0, n_unknown = 0;
    uint32_t do_pos = 0, unknown_pos = 0;
    for (uint32_t i = 0; i < c.n1; ++i) {
      if (bits(c.members[i]) & STATUS_RELOC) {
        ++n_do;
        do_pos = i;
      } else if (!(bits(c.members[i]) & STATUS_STATIC)) {
        ++n_unknown;
        unknown_pos = i;
      }
    }
    if (n_do == 1) {
      for (uint32_t i = 0; i < c.n1; ++i)
        if (i != do_pos && decide_.set_static(c.members[i])) return 1;
      return 0;
    }
    if (n_do >= 2 || n_unknown == 0) return 1;
    if (n_unknown == 1) return decide_.set_relocated(c.members[unknown_pos]);
    return 0;
  }

  Store& store_;
  solver::Solver decide_;
};

TEST(Solve, SameSearchAsThePlainRecursion) {
  int solved = 0, failed = 0, backtracked = 0, nested = 0;
  for (unsigned seed = 1; seed <= 1500; ++seed) {
    SCOPED_TRACE(seed);
    Store s;
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    constexpr int BYTES = 14;
    std::vector<uint8_t> preset(BYTES);
    for (uint8_t& flag : preset) flag = pick(10) == 0 ? STATUS_STATIC : pick(10) == 0 ? STATUS_RELOC : 0;
    for (int n = 1 + pick(16); n > 0; --n) {
      std::vector<uint16_t> group1, group2;
      if (pick(3) != 0) {
        std::vector<uint16_t> pool;
        for (int i = 0; i < BYTES; ++i) pool.push_back(static_cast<uint16_t>(2 + i));
        std::shuffle(pool.begin(), pool.end(), random);
        group1.assign(pool.begin(), pool.begin() + 2 + pick(3));
        s.exactly_one(group1);
      } else {
        for (int i = pick(4); i > 0; --i) group1.push_back(static_cast<uint16_t>(2 + pick(BYTES)));
        for (int i = pick(4); i > 0; --i) group2.push_back(static_cast<uint16_t>(2 + pick(BYTES)));
        s.reloc_alike(group1, group2);
      }
    }
    s.finish();
    for (int i = 0; i < BYTES; ++i) s.bits(static_cast<uint16_t>(2 + i)) = preset[i];

    const int result = s.traced_solve();
    const std::string trace = s.trace();
    std::vector<uint8_t> after;
    // The reference leaves out the STATUS_MSB that tied bytes get after a solve.
    for (int i = 0; i < BYTES; ++i)
      after.push_back(s.bits(static_cast<uint16_t>(2 + i)) & (STATUS_STATIC | STATUS_RELOC));

    for (int i = 0; i < BYTES; ++i) s.bits(static_cast<uint16_t>(2 + i)) = preset[i];
    for (tracking::ConstraintRef* ref : s.facts().constraint_table)
      for (; ref != nullptr; ref = ref->rest) ref->constraint->dirty = 1;
    Reference reference(s);
    const int expected_result = reference.solve();
    std::vector<uint8_t> expected_after;
    for (int i = 0; i < BYTES; ++i) expected_after.push_back(s.bits(static_cast<uint16_t>(2 + i)));

    ASSERT_EQ(result, expected_result);
    ASSERT_EQ(trace, reference.trace);
    if (result == 0) {
      ASSERT_EQ(after, expected_after);
      ++solved;
    } else {
      ++failed;
    }
    backtracked += trace.find("Backtracking") != std::string::npos;
    // Nested: a failure that reaches back past a later guess.
    nested += trace.find("Backtracking.\nAssuming") != trace.rfind("Backtracking.\nAssuming");
  }
  // The random stores must exercise every outcome to mean anything.
  EXPECT_GT(solved, 50);
  EXPECT_GT(failed, 50);
  EXPECT_GT(backtracked, 50);
  EXPECT_GT(nested, 10);
}

}  // namespace
