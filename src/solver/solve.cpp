// Propagation and search: sweeps over the buckets evaluate every dirty constraint until
// nothing changes, then the first undetermined member is guessed static, and relocated
// when that fails. The search is a loop over an explicit stack of guesses, so thousands
// of nested guesses cannot exhaust the C++ stack. Each guess's snapshot is kept as the
// trail of flag changes made since it (a byte changes at most once per path), which
// restores exactly what a full copy of the flags would and costs memory only for what
// changed.
#include <cstdio>
#include <vector>

#include "driver/report.h"
#include "driver/settings.h"
#include "solver/solver.h"

namespace solver {

namespace {

constexpr uint8_t DECIDED = STATUS_STATIC | STATUS_RELOC;

struct Change {
  uint16_t offset;
  uint8_t old_bits;
};

// Where the guess scan stands: bucket, entry of the bucket, member of its constraint.
struct ScanPos {
  uint32_t bucket;
  const ConstraintRef* ref;
  uint32_t member;
};

struct Guess {
  uint16_t offset;
  std::size_t trail_mark;  // the snapshot: trail entries below this mark predate the guess
  ScanPos pos;             // every member before it was decided when the guess was made
};

std::vector<Change> trail;
std::vector<Guess> guesses;

inline uint8_t& bits_of(uint16_t offset) { return status_table[offset].status_bits; }

void wake(uint16_t offset) {
  for (ConstraintRef* ref = status_table[offset].watchers; ref != nullptr; ref = ref->rest)
    ref->constraint->dirty = 1;
}

// Only changes made under an open guess ever need undoing.
void set_flag(uint16_t offset, uint8_t flag) {
  if (!guesses.empty()) trail.push_back({offset, bits_of(offset)});
  bits_of(offset) |= flag;
  ++facts_generation;
  wake(offset);
}

int evaluate_exactly_one(const Constraint& c) {
  if (c.n1 == 0) return 1;
  uint32_t n_do = 0;
  uint32_t n_unknown = 0;
  uint32_t do_pos = 0;
  uint32_t unknown_pos = 0;
  for (uint32_t i = 0; i < c.n1; ++i) {
    const uint8_t bits = bits_of(c.members[i]);
    if (bits & STATUS_RELOC) {
      ++n_do;
      do_pos = i;
    } else if (!(bits & STATUS_STATIC)) {
      ++n_unknown;
      unknown_pos = i;
    }
  }
  if (n_do == 1) {
    for (uint32_t i = 0; i < c.n1; ++i)
      if (i != do_pos && set_static(c.members[i])) return 1;
    return 0;
  }
  if (n_do >= 2) return 1;
  if (n_unknown == 0) return 1;
  if (n_unknown == 1) return set_relocated(c.members[unknown_pos]);
  return 0;
}

// Both counts start at the first member, so when the groups differ in size c2 covers
// a different stretch than the second group; that is how these constraints have always
// been judged, and tunes' results depend on it.
int evaluate_reloc_alike(const Constraint& c) {
  uint32_t c1 = 0;
  uint32_t c2 = 0;
  for (uint32_t i = 0; i < c.n1; ++i) c1 += (bits_of(c.members[i]) & STATUS_RELOC) != 0;
  for (uint32_t i = 0; i < c.n2; ++i) c2 += (bits_of(c.members[i]) & STATUS_RELOC) != 0;
  return c1 > 1 || c2 > 1 || c1 != c2;
}

int evaluate(const Constraint& c) {
  return c.kind == EXACTLY_ONE ? evaluate_exactly_one(c) : evaluate_reloc_alike(c);
}

int propagate() {
  bool stable;
  do {
    stable = true;
    for (ConstraintRef* bucket : constraint_table)
      for (ConstraintRef* ref = bucket; ref != nullptr; ref = ref->rest) {
        Constraint& c = *ref->constraint;
        if (!c.dirty) continue;
        c.dirty = 0;
        stable = false;
        if (evaluate(c)) return 1;
      }
  } while (!stable);
  return 0;
}

// Moves `pos` to the first undetermined member at or after it; false when none is left.
bool find_undetermined(ScanPos& pos) {
  while (pos.bucket < CONSTRAINT_BUCKETS) {
    for (; pos.ref != nullptr; pos.ref = pos.ref->rest, pos.member = 0) {
      const Constraint& c = *pos.ref->constraint;
      for (const uint32_t n = c.n1 + c.n2; pos.member < n; ++pos.member)
        if (!(bits_of(c.members[pos.member]) & DECIDED)) return true;
    }
    if (++pos.bucket < CONSTRAINT_BUCKETS) pos.ref = constraint_table[pos.bucket];
  }
  return false;
}

unsigned address_of(uint16_t offset) { return static_cast<uint16_t>(offset + prog_base); }

}  // namespace

int set_static(uint16_t offset) {
  const uint8_t bits = bits_of(offset);
  if (bits & STATUS_RELOC) return 1;
  if (!(bits & STATUS_STATIC)) set_flag(offset, STATUS_STATIC);
  return 0;
}

int set_relocated(uint16_t offset) {
  const uint8_t bits = bits_of(offset);
  if (bits & STATUS_STATIC) return 1;
  if (!(bits & STATUS_RELOC)) set_flag(offset, STATUS_RELOC);
  return 0;
}

int check_consistency() {
  for (uint32_t o = 0; o < uint32_t{progsize} + 2; ++o) {
    uint8_t& bits = status_table[o].status_bits;
    // A byte that formed both a zero-page address and a high byte can't be either.
    if ((bits & STATUS_ZP) && (bits & STATUS_MSB) && !(bits & STATUS_STATIC)) {
      bits |= STATUS_STATIC;
      ++facts_generation;
    }
    if ((bits & STATUS_STATIC) && (bits & STATUS_RELOC)) {
      std::printf("Inconsistency detected! Byte at $%04x can't be both relocated and not relocated "
                  "at the same time.\n",
                  address_of(static_cast<uint16_t>(o)));
      return 1;
    }
  }
  return 0;
}

int solve() {
  const bool trace = driver::verbosity >= 2;
  trail.clear();
  guesses.clear();
  // A path holds at most one guess and one change per byte.
  trail.reserve(std::size_t{progsize} + 2);
  guesses.reserve(std::size_t{progsize} + 2);
  ScanPos scan{0, constraint_table[0], 0};

  for (;;) {
    // One level of the search: propagate, then guess the first undetermined member.
    int result;
    if (propagate() != 0) {
      result = 1;
    } else if (!find_undetermined(scan)) {
      result = 0;
    } else {
      const uint16_t guess = scan.ref->constraint->members[scan.member];
      guesses.push_back({guess, trail.size(), scan});
      if (trace) std::printf("Guessing that $%04x should not be relocated.\n", address_of(guess));
      if (set_static(guess) == 0) continue;  // into the static branch
      result = 1;
    }

    // Hand the result back to the innermost guess still in its static branch. Success
    // ends every level; a failure there switches that guess to relocated, which either
    // fails at once (and reaches the next guess out) or searches on from it.
    if (result == 0) {
      guesses.clear();
      return 0;
    }
    for (;;) {
      if (guesses.empty()) return 1;
      const Guess g = guesses.back();
      guesses.pop_back();
      if (trace) std::printf("Backtracking.\n");
      while (trail.size() > g.trail_mark) {
        bits_of(trail.back().offset) = trail.back().old_bits;
        trail.pop_back();
      }
      ++facts_generation;
      if (trace) std::printf("Assuming that $%04x should be relocated.\n", address_of(g.offset));
      scan = g.pos;
      if (set_relocated(g.offset) == 0) break;
    }
  }
}

}  // namespace solver
