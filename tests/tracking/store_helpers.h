// Helpers of the constraint-store tests (tracking and solver): constraints built in a
// stack buffer as the rules build them, and the stored constraints read back as plain
// values.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tracking/facts.h"

namespace storetest {

// Writers pack a header and its member offsets into one contiguous constraint and pass it to
// Facts::add_constraint; readers walk the ConstraintRef chains and copy what they find into values
// that own their members. Equality covers the bucket and the member order too, so expected lists
// must match the store's order exactly.
struct Stored {
  int bucket;  // -1 for a deferred one
  uint8_t kind;
  uint32_t n1, n2;
  std::vector<uint16_t> members;
  bool operator==(const Stored&) const = default;
};

inline std::vector<Stored> stored_in(const tracking::ConstraintRef* list, int bucket) {
  std::vector<Stored> out;
  for (; list != nullptr; list = list->rest) {
    const tracking::Constraint& c = *list->constraint;
    // Both groups are copied as one run: n1 = 2 and n2 = 1 give three members, and only n1 tells
    // where the second group starts.
    out.push_back({bucket, c.kind, c.n1, c.n2, {c.members, c.members + c.n1 + c.n2}});
  }
  return out;
}

// Goes by ascending bucket, then chain order within each; deferred_zp is not read.
inline std::vector<Stored> table_constraints(const tracking::Facts& facts) {
  std::vector<Stored> out;
  for (int b = 0; b < tracking::CONSTRAINT_BUCKETS; ++b)
    for (const Stored& s : stored_in(facts.constraint_table[static_cast<std::size_t>(b)], b)) out.push_back(s);
  return out;
}

inline std::vector<Stored> deferred(const tracking::Facts& facts, uint8_t address) {
  return stored_in(facts.deferred_zp[address], -1);
}

// Hands a constraint over `group1` (and `group2`) to add_constraint from stack storage.
inline void add(tracking::Facts& facts, uint8_t kind, const std::vector<uint16_t>& group1,
                const std::vector<uint16_t>& group2 = {}, tracking::ConstraintRef** target = nullptr) {
  constexpr std::size_t MAX = 64;
  // The limit is on both groups together and must be checked before the copies below, which have
  // no bounds of their own.
  if (group1.size() + group2.size() > MAX) std::abort();
  // Raw bytes leave room for the members behind the header; alignas is needed because a char array
  // alone guarantees no suitable alignment.
  alignas(tracking::Constraint) unsigned char bytes[sizeof(tracking::Constraint) + MAX * sizeof(uint16_t)];
  auto* c = reinterpret_cast<tracking::Constraint*>(bytes);
  c->dirty = 1;
  c->kind = kind;
  c->n1 = static_cast<uint32_t>(group1.size());
  c->n2 = static_cast<uint32_t>(group2.size());
  std::copy(group1.begin(), group1.end(), c->members);
  std::copy(group2.begin(), group2.end(), c->members + group1.size());
  // The buffer ends with this call, so whatever the store keeps has to be a copy.
  facts.add_constraint(target, c);
}

inline void exactly_one(tracking::Facts& facts, const std::vector<uint16_t>& members) {
  add(facts, tracking::EXACTLY_ONE, members);
}
inline void reloc_alike(tracking::Facts& facts, const std::vector<uint16_t>& group1,
                        const std::vector<uint16_t>& group2) {
  add(facts, tracking::RELOC_ALIKE, group1, group2);
}

// Counts references, so a constraint chained twice at this offset counts twice.
inline int watcher_count(const tracking::Facts& facts, uint16_t offset) {
  int n = 0;
  for (const tracking::ConstraintRef* ref = facts.status_table[offset].watchers; ref != nullptr; ref = ref->rest) ++n;
  return n;
}

}  // namespace storetest
