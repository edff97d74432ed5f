// The ByteStatus table and the constraint store: 8192 buckets keyed by the sum of the
// members, the lists of zero-page constraints held back until the analysis is over, and
// the watchers lists. The same constraint arrives again on every play call, so beside
// the bucket lists an open-addressing index finds a duplicate without walking a list.
#include "tracking/facts.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/status.h"
#include "emulator/machine.h"

namespace tracking {

namespace {

std::size_t record_bytes(const Constraint& c) {
  return sizeof(Constraint) + (std::size_t{c.n1} + c.n2) * sizeof(uint16_t);
}

bool same_record(const Constraint& a, const Constraint& b) {
  return a.kind == b.kind && a.n1 == b.n1 && a.n2 == b.n2 && a.dirty == b.dirty &&
         std::memcmp(a.members, b.members, (std::size_t{a.n1} + a.n2) * sizeof(uint16_t)) == 0;
}

// Buckets are targets 0-8191; deferred_zp[a] is target 8192 + a.
constexpr uint32_t DEFERRED_TARGET = CONSTRAINT_BUCKETS;

uint64_t content_hash(uint32_t target, const Constraint& c) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (uint64_t{target} << 40) ^ (uint64_t{c.kind} << 32) ^
               (uint64_t{c.n1} << 16) ^ c.n2;
  const uint32_t n = c.n1 + c.n2;
  for (uint32_t i = 0; i < n; ++i) h = (h ^ c.members[i]) * 0x100000001b3ull;
  return h ^ (h >> 29);
}

uint32_t bucket_of(const Constraint& c) {
  uint32_t h = 0;
  const uint32_t n = c.n1 + c.n2;
  for (uint32_t i = 0; i < n; ++i) h = (h + c.members[i]) & (CONSTRAINT_BUCKETS - 1);
  return h;
}

}  // namespace

Facts::~Facts() {
  free_constraints();
  free_table();
}

// --- ByteStatus table ---

void Facts::create_table(uint16_t load_address, uint16_t size) {
  free_table();
  prog_base = static_cast<uint16_t>(load_address - 2);
  progsize = size;
  status_table = static_cast<ByteStatus*>(std::calloc(std::size_t{size} + 2, sizeof(ByteStatus)));
  if (status_table == nullptr)
    memory_.report().fatal(memory_.report().exit_status | base::EXIT_MEMORY, "out_of_memory",
                           "Out of memory: no room for the status of %u program bytes.",
                           unsigned{size});
  status_table[0].status_bits = STATUS_STATIC;
  status_table[1].status_bits = STATUS_RELOC | STATUS_MSB;
  reset_outcomes();
}

void Facts::release_refs(ConstraintRef* ref) {
  while (ref != nullptr) {
    ConstraintRef* rest = ref->rest;
    memory_.release(ref, sizeof(ConstraintRef));
    ref = rest;
  }
}

void Facts::free_table() {
  if (status_table == nullptr) return;
  for (std::size_t o = 0; o < std::size_t{progsize} + 2; ++o) release_refs(status_table[o].watchers);
  std::free(status_table);
  status_table = nullptr;
}

// --- duplicate index ---

void Facts::index_clear() {
  memory_.release(index_slots_, index_capacity_ * sizeof(IndexEntry));
  index_slots_ = nullptr;
  index_capacity_ = 0;
  index_count_ = 0;
}

void Facts::index_put(IndexEntry entry) {
  std::size_t i = entry.hash & (index_capacity_ - 1);
  while (index_slots_[i].constraint != nullptr) i = (i + 1) & (index_capacity_ - 1);
  index_slots_[i] = entry;
}

void Facts::index_grow() {
  IndexEntry* old = index_slots_;
  const std::size_t old_capacity = index_capacity_;
  const std::size_t capacity = grown_capacity();
  index_slots_ = static_cast<IndexEntry*>(memory_.alloc(capacity * sizeof(IndexEntry)));
  index_capacity_ = capacity;
  for (std::size_t i = 0; i < old_capacity; ++i)
    if (old[i].constraint != nullptr) index_put(old[i]);
  memory_.release(old, old_capacity * sizeof(IndexEntry));
}

bool Facts::index_has(uint32_t target, uint32_t hash, const Constraint& c) const {
  if (index_capacity_ == 0) return false;
  for (std::size_t i = hash & (index_capacity_ - 1); index_slots_[i].constraint != nullptr;
       i = (i + 1) & (index_capacity_ - 1)) {
    const IndexEntry& e = index_slots_[i];
    if (e.hash == hash && e.target == target && same_record(*e.constraint, c)) return true;
  }
  return false;
}

void Facts::index_add(uint32_t target, uint32_t hash, Constraint* c) {
  if (index_full()) index_grow();
  index_put({c, target, hash});
  ++index_count_;
}

// --- the store ---

void Facts::print_group(const uint16_t* members, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    memory_.report().print("%s$%04x", i == 0 ? "" : ", ", address_of(members[i]));
}

void Facts::print_constraint(const Constraint& c) {
  base::Reporter& report = memory_.report();
  report.as(base::Kind::trace, "constraint").print("Adding constraint: ");
  if (c.kind == EXACTLY_ONE) {
    report.print("Exactly one reloc: {");
    print_group(c.members, c.n1);
    report.print("}\n");
  } else {
    report.print("Reloc alike: {");
    print_group(c.members, c.n1);
    report.print("}, {");
    print_group(c.members + c.n1, c.n2);
    report.print("}\n");
  }
}

void Facts::push_ref(ConstraintRef** list, Constraint* c) {
  auto* ref = static_cast<ConstraintRef*>(memory_.alloc(sizeof(ConstraintRef)));
  ref->constraint = c;
  ref->rest = *list;
  *list = ref;
}

ConstraintRef** Facts::target_list(uint32_t target) {
  return target < DEFERRED_TARGET ? &constraint_table[target] : &deferred_zp[target - DEFERRED_TARGET];
}

// Stores a sorted constraint unless its target already holds an equal one. `owned` is
// a record of the store (a promoted deferred one) that is kept or released; otherwise
// `c` is a candidate that gets copied when new.
void Facts::store(uint32_t target, Constraint& c, bool owned) {
  const auto hash = static_cast<uint32_t>(content_hash(target, c));
  if (index_has(target, hash, c)) {
    if (owned) memory_.release(&c, record_bytes(c));
    return;
  }
  memory_.reserve((owned ? 0 : record_bytes(c)) + sizeof(ConstraintRef) +
                  (index_full() ? grown_capacity() * sizeof(IndexEntry) : 0));
  if (target < DEFERRED_TARGET && verbosity_ >= 2) print_constraint(c);
  Constraint* kept = &c;
  if (!owned) {
    kept = static_cast<Constraint*>(memory_.alloc(record_bytes(c)));
    std::memcpy(kept, &c, record_bytes(c));
  }
  index_add(target, hash, kept);
  push_ref(target_list(target), kept);
}

void Facts::add_constraint(ConstraintRef** target, Constraint* candidate) {
  Constraint& c = *candidate;
  if (c.n1 > 1) std::sort(c.members, c.members + c.n1);
  if (c.n2 > 1) std::sort(c.members + c.n1, c.members + c.n1 + c.n2);
  uint32_t id;
  if (target == nullptr) {
    id = bucket_of(c);
  } else {
    TM_ASSERT(target >= deferred_zp.data() && target < deferred_zp.data() + deferred_zp.size());
    id = DEFERRED_TARGET + static_cast<uint32_t>(target - deferred_zp.data());
  }
  store(id, c, false);
}

void Facts::finish(const emu::Machine& machine) {
  reset_outcomes();
  // The deferred constraints leave the index; only the table's stay, against which
  // the promoted ones are checked.
  index_clear();
  for (uint32_t b = 0; b < CONSTRAINT_BUCKETS; ++b)
    for (ConstraintRef* ref = constraint_table[b]; ref != nullptr; ref = ref->rest)
      index_add(b, static_cast<uint32_t>(content_hash(b, *ref->constraint)), ref->constraint);

  // Each record stays on its deferred list until the table holds it, so that a stop at
  // the memory ceiling in between still finds it when the store is released.
  for (int a = 0; a < 256; ++a) {
    while (ConstraintRef* ref = deferred_zp[a]) {
      Constraint& c = *ref->constraint;
      if (machine.written_map[a] && !kept_zp[a])
        store(bucket_of(c), c, true);
      else
        memory_.release(&c, record_bytes(c));
      deferred_zp[a] = ref->rest;
      memory_.release(ref, sizeof(ConstraintRef));
    }
  }

  for (uint32_t b = 0; b < CONSTRAINT_BUCKETS; ++b)
    for (ConstraintRef* ref = constraint_table[b]; ref != nullptr; ref = ref->rest) {
      const Constraint& c = *ref->constraint;
      const uint32_t n = c.n1 + c.n2;
      for (uint32_t i = 0; i < n; ++i) {
        TM_ASSERT(c.members[i] < progsize + 2);
        push_ref(&status_table[c.members[i]].watchers, ref->constraint);
      }
    }
}

void Facts::free_constraints() {
  reset_outcomes();
  index_clear();
  for (std::size_t o = 0; status_table != nullptr && o < std::size_t{progsize} + 2; ++o) {
    release_refs(status_table[o].watchers);
    status_table[o].watchers = nullptr;
  }
  const auto release_list = [this](ConstraintRef*& list) {
    ConstraintRef* ref = list;
    list = nullptr;
    while (ref != nullptr) {
      ConstraintRef* rest = ref->rest;
      memory_.release(ref->constraint, record_bytes(*ref->constraint));
      memory_.release(ref, sizeof(ConstraintRef));
      ref = rest;
    }
  };
  for (ConstraintRef*& list : constraint_table) release_list(list);
  for (ConstraintRef*& list : deferred_zp) release_list(list);
}

}  // namespace tracking
