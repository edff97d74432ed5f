// Propagation and search: sweeps over the buckets evaluate every dirty constraint until
// nothing changes, then the first undetermined member is guessed static, and relocated
// when that fails. A sweep jumps from one dirty constraint to the next in table order
// through a bit per constraint, kept beside the dirty bytes, so a guess costs what it
// wakes rather than a pass over every bucket. The search is a loop over an explicit stack
// of guesses, so thousands of nested guesses cannot exhaust the C++ stack. Each guess's
// snapshot is kept as the trail of flag changes made since it (a byte changes at most
// once per path), which restores exactly what a full copy of the flags would and costs
// memory only for what changed.
#include "solver/solver.h"

#include <vector>

#include "base/status.h"

namespace solver {

using tracking::Constraint;
using tracking::ConstraintRef;
using tracking::CONSTRAINT_BUCKETS;
using tracking::EXACTLY_ONE;
using tracking::STATUS_RELOC;
using tracking::STATUS_STATIC;

namespace {
constexpr uint8_t DECIDED = STATUS_STATIC | STATUS_RELOC;
}  // namespace

void Solver::mark_dirty(Constraint& c) {
  c.dirty = 1;
  if (solving_) dirty_bits_[c.position >> 6] |= uint64_t{1} << (c.position & 63);
}

// The first dirty position at or after `from`, or in_order_.size().
std::size_t Solver::next_dirty(std::size_t from) const {
  std::size_t word = from >> 6;
  if (word >= dirty_bits_.size()) return in_order_.size();
  uint64_t bits = dirty_bits_[word] & (~uint64_t{0} << (from & 63));
  while (bits == 0) {
    if (++word == dirty_bits_.size()) return in_order_.size();
    bits = dirty_bits_[word];
  }
  return (word << 6) | static_cast<std::size_t>(__builtin_ctzll(bits));
}

void Solver::begin_solving() {
  in_order_.clear();
  for (ConstraintRef* bucket : facts_.constraint_table)
    for (ConstraintRef* ref = bucket; ref != nullptr; ref = ref->rest) {
      ref->constraint->position = static_cast<uint32_t>(in_order_.size());
      in_order_.push_back(ref->constraint);
    }
  dirty_bits_.assign((in_order_.size() + 63) / 64, 0);
  solving_ = true;
  for (Constraint* c : in_order_)
    if (c->dirty) mark_dirty(*c);
}

void Solver::wake(uint16_t offset) {
  for (ConstraintRef* ref = facts_.status_table[offset].watchers; ref != nullptr; ref = ref->rest)
    mark_dirty(*ref->constraint);
}

// Only changes made under an open guess ever need undoing.
void Solver::set_flag(uint16_t offset, uint8_t flag) {
  if (!guesses_.empty()) trail_.push_back({offset, bits_of(offset)});
  bits_of(offset) |= flag;
  facts_.reset_outcomes();
  wake(offset);
}

int Solver::evaluate_exactly_one(const Constraint& c) {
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

// The groups are the sources of two compared high bytes: the comparison still holds
// after the move when both groups move by the same number of pages, and a high byte
// moves at most once. So a group with a relocated member keeps the rest; a group
// whose count is known decides the other's last undetermined member, or keeps them
// all when it moves nothing.
int Solver::evaluate_reloc_alike(const Constraint& c) {
  struct Group {
    const uint16_t* members;
    uint32_t n, relocated = 0, undetermined = 0;
    uint16_t last_undetermined = 0;
  };
  Group groups[2] = {{c.members, c.n1}, {c.members + c.n1, c.n2}};
  for (Group& g : groups)
    for (uint32_t i = 0; i < g.n; ++i) {
      const uint8_t bits = bits_of(g.members[i]);
      if (bits & STATUS_RELOC) {
        ++g.relocated;
      } else if (!(bits & STATUS_STATIC)) {
        ++g.undetermined;
        g.last_undetermined = g.members[i];
      }
    }
  bool changed = false;
  for (const Group& g : groups) {
    if (g.relocated > 1) return 1;
    if (g.relocated == 1 && g.undetermined != 0) {
      for (uint32_t i = 0; i < g.n; ++i)
        if (!(bits_of(g.members[i]) & STATUS_RELOC) && set_static(g.members[i])) return 1;
      changed = true;
    }
  }
  // Setting a flag wakes this constraint again, and the next look sees the new counts.
  if (changed) return 0;
  for (int side = 0; side < 2; ++side) {
    const Group& known = groups[side];
    const Group& other = groups[1 - side];
    if (known.undetermined != 0) continue;
    if (other.undetermined == 0) {
      if (known.relocated != other.relocated) return 1;
    } else if (known.relocated == 0) {
      for (uint32_t i = 0; i < other.n; ++i)
        if (set_static(other.members[i])) return 1;
      return 0;
    } else if (other.undetermined == 1) {
      return set_relocated(other.last_undetermined);
    }
  }
  return 0;
}

int Solver::evaluate(const Constraint& c) {
  return c.kind == EXACTLY_ONE ? evaluate_exactly_one(c) : evaluate_reloc_alike(c);
}

// Sweeps in table order; a constraint woken behind the sweep waits for the next one, and
// a sweep that evaluated anything is followed by another.
int Solver::propagate() {
  bool evaluated = false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t p = next_dirty(from);
    if (p == in_order_.size()) {
      if (!evaluated) return 0;
      evaluated = false;
      from = 0;
      continue;
    }
    Constraint& c = *in_order_[p];
    c.dirty = 0;
    dirty_bits_[p >> 6] &= ~(uint64_t{1} << (p & 63));
    evaluated = true;
    from = p + 1;
    if (evaluate(c)) return 1;
  }
}

// Moves `pos` to the first undetermined member at or after it; false when none is left.
bool Solver::find_undetermined(ScanPos& pos) {
  while (pos.bucket < CONSTRAINT_BUCKETS) {
    for (; pos.ref != nullptr; pos.ref = pos.ref->rest, pos.member = 0) {
      const Constraint& c = *pos.ref->constraint;
      for (const uint32_t n = c.n1 + c.n2; pos.member < n; ++pos.member)
        if (!(bits_of(c.members[pos.member]) & DECIDED)) return true;
    }
    if (++pos.bucket < CONSTRAINT_BUCKETS) pos.ref = facts_.constraint_table[pos.bucket];
  }
  return false;
}

int Solver::set_static(uint16_t offset) {
  const uint8_t bits = bits_of(offset);
  if (bits & STATUS_RELOC) return 1;
  if (!(bits & STATUS_STATIC)) set_flag(offset, STATUS_STATIC);
  return 0;
}

int Solver::set_relocated(uint16_t offset) {
  const uint8_t bits = bits_of(offset);
  if (bits & STATUS_STATIC) return 1;
  if (!(bits & STATUS_RELOC)) set_flag(offset, STATUS_RELOC);
  return 0;
}

int Solver::check_consistency() {
  for (uint32_t o = 0; o < uint32_t{facts_.progsize} + 2; ++o) {
    uint8_t& bits = facts_.status_table[o].status_bits;
    // A byte that formed both a zero-page address and a high byte can't be either.
    if ((bits & tracking::STATUS_ZP) && (bits & tracking::STATUS_MSB) && !(bits & STATUS_STATIC)) {
      bits |= STATUS_STATIC;
      facts_.reset_outcomes();
    }
    if ((bits & STATUS_STATIC) && (bits & STATUS_RELOC)) {
      report_.as(base::Kind::error, "inconsistency", facts_.address_of(o)).print("Inconsistency detected! Byte at $%04x can't be both relocated and not relocated "
                    "at the same time.\n",
                    facts_.address_of(o));
      return 1;
    }
  }
  return 0;
}

int Solver::undetermined_preferred() const {
  for (uint16_t offset : preferred_static_)
    if (!(facts_.status_table[offset].status_bits & DECIDED)) return offset;
  return -1;
}

int Solver::count_preferred_relocated() const {
  int n = 0;
  for (uint16_t offset : preferred_static_) n += (facts_.status_table[offset].status_bits & STATUS_RELOC) != 0;
  return n;
}

int Solver::search(bool preferred_first, bool cut_quietly) {
  const bool trace = verbosity_ >= 2;
  trail_.clear();
  guesses_.clear();
  // A path holds at most one guess and one change per byte.
  trail_.reserve(std::size_t{facts_.progsize} + 2);
  guesses_.reserve(std::size_t{facts_.progsize} + 2);
  ScanPos scan{0, facts_.constraint_table[0], 0};

  for (;;) {
    // One level of the search: propagate, then guess a preferred byte or the first
    // undetermined member.
    int result;
    if (propagate() != 0) {
      result = 1;
    } else if (const int next = preferred_first ? undetermined_preferred() : -1;
               next < 0 && !find_undetermined(scan)) {
      result = 0;
    } else {
      const uint16_t guess = next >= 0 ? static_cast<uint16_t>(next) : scan.ref->constraint->members[scan.member];
      if (++guesses_made_ > guess_budget_) {
        if (cut_quietly) return 2;
        report_.fatal(report_.exit_status | base::EXIT_NO_SOLUTION, "search_cut_off",
                      "No solution found: the search was cut off after %llu guesses.",
                      static_cast<unsigned long long>(guess_budget_));
      }
      guesses_.push_back({guess, trail_.size(), scan});
      if (trace) report_.as(base::Kind::trace, "search_guess", facts_.address_of(guess)).print("Guessing that $%04x should not be relocated.\n", facts_.address_of(guess));
      if (set_static(guess) == 0) continue;  // into the static branch
      result = 1;
    }

    // Hand the result back to the innermost guess still in its static branch. Success
    // ends every level; a failure there switches that guess to relocated, which either
    // fails at once (and reaches the next guess out) or searches on from it.
    if (result == 0) {
      guesses_.clear();
      return 0;
    }
    for (;;) {
      if (guesses_.empty()) return 1;
      const Guess g = guesses_.back();
      guesses_.pop_back();
      if (trace) report_.as(base::Kind::trace, "search_backtrack").print("Backtracking.\n");
      while (trail_.size() > g.trail_mark) {
        bits_of(trail_.back().offset) = trail_.back().old_bits;
        trail_.pop_back();
      }
      facts_.reset_outcomes();
      if (trace) report_.as(base::Kind::trace, "search_assume", facts_.address_of(g.offset)).print("Assuming that $%04x should be relocated.\n", facts_.address_of(g.offset));
      scan = g.pos;
      if (set_relocated(g.offset) == 0) break;
    }
  }
}

// A first solution that relocates none of the preferred bytes stands; otherwise the
// search starts over from the flags it started from, with the preferred bytes guessed
// first, and the first solution comes back unless the second relocates fewer of them.
int Solver::search_preferring_static() {
  const std::size_t size = std::size_t{facts_.progsize} + 2;
  std::vector<uint8_t> before(size);
  for (std::size_t o = 0; o < size; ++o) before[o] = facts_.status_table[o].status_bits;
  const int result = search(false, false);
  if (result != 0 || preferred_static_.empty()) return result;
  const int relocated = count_preferred_relocated();
  if (relocated == 0) return 0;
  std::vector<uint8_t> first(size);
  const auto restore = [&](const std::vector<uint8_t>& bits) {
    for (std::size_t o = 0; o < size; ++o) facts_.status_table[o].status_bits = bits[o];
    facts_.reset_outcomes();
  };
  for (std::size_t o = 0; o < size; ++o) first[o] = facts_.status_table[o].status_bits;
  restore(before);
  for (Constraint* c : in_order_) mark_dirty(*c);
  if (verbosity_ >= 2)
    report_.as(base::Kind::trace, "search_again")
        .print("Searching again, first guessing static the bytes that had better stay (%d).\n", relocated);
  guesses_made_ = 0;
  if (search(true, true) == 0 && count_preferred_relocated() < relocated) return 0;
  restore(first);
  return 0;
}

int Solver::solve() {
  begin_solving();
  guesses_made_ = 0;
  const int result = search_preferring_static();
  solving_ = false;
  if (result == 0) mark_tied_high_bytes();
  return result;
}

// A tied byte that neither formed a high byte nor a zero-page address moves as the
// high byte it is compared with does.
void Solver::mark_tied_high_bytes() {
  for (const Constraint* c : in_order_) {
    if (c->kind == EXACTLY_ONE) continue;
    for (uint32_t i = 0; i < c->n1 + c->n2; ++i) {
      uint8_t& bits = bits_of(c->members[i]);
      if ((bits & (STATUS_RELOC | tracking::STATUS_MSB | tracking::STATUS_ZP)) == STATUS_RELOC)
        bits |= tracking::STATUS_MSB;
    }
  }
}

}  // namespace solver
