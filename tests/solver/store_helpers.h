// Helpers of the solver tests: constraints built in a stack buffer as the analysis
// builds them, and the stored constraints read back as plain values.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "solver/solver.h"

namespace solvertest {

struct Stored {
  int bucket;  // -1 for a deferred one
  uint8_t kind;
  uint32_t n1, n2;
  std::vector<uint16_t> members;
  bool operator==(const Stored&) const = default;
};

inline std::vector<Stored> stored_in(solver::ConstraintRef* list, int bucket) {
  std::vector<Stored> out;
  for (; list != nullptr; list = list->rest) {
    const solver::Constraint& c = *list->constraint;
    out.push_back({bucket, c.kind, c.n1, c.n2, {c.members, c.members + c.n1 + c.n2}});
  }
  return out;
}

inline std::vector<Stored> table_constraints() {
  std::vector<Stored> out;
  for (int b = 0; b < solver::CONSTRAINT_BUCKETS; ++b)
    for (const Stored& s : stored_in(solver::constraint_table[b], b)) out.push_back(s);
  return out;
}

// Hands a constraint over `group1` (and `group2`) to constraint_add from stack storage.
inline void add(uint8_t kind, const std::vector<uint16_t>& group1, const std::vector<uint16_t>& group2 = {},
                solver::ConstraintRef** target = nullptr) {
  constexpr std::size_t MAX = 64;
  if (group1.size() + group2.size() > MAX) std::abort();
  alignas(solver::Constraint) unsigned char bytes[sizeof(solver::Constraint) + MAX * sizeof(uint16_t)];
  auto* c = reinterpret_cast<solver::Constraint*>(bytes);
  c->dirty = 1;
  c->kind = kind;
  c->n1 = static_cast<uint32_t>(group1.size());
  c->n2 = static_cast<uint32_t>(group2.size());
  std::copy(group1.begin(), group1.end(), c->members);
  std::copy(group2.begin(), group2.end(), c->members + group1.size());
  solver::constraint_add(target, c);
}

inline void exactly_one(const std::vector<uint16_t>& members) { add(solver::EXACTLY_ONE, members); }
inline void reloc_alike(const std::vector<uint16_t>& group1, const std::vector<uint16_t>& group2) {
  add(solver::RELOC_ALIKE, group1, group2);
}

// Flags set by hand void whatever the rules remember about earlier uses.
inline uint8_t& bits(uint16_t offset) {
  ++solver::facts_generation;
  return solver::status_table[offset].status_bits;
}

inline int watcher_count(uint16_t offset) {
  int n = 0;
  for (const solver::ConstraintRef* ref = solver::status_table[offset].watchers; ref != nullptr; ref = ref->rest) ++n;
  return n;
}

}  // namespace solvertest
