// The ByteStatus table and the constraint store: 8192 buckets keyed by the sum of the
// members, the lists of zero-page constraints held back until the analysis is over, and
// the watchers lists that tell the solver which constraints a byte change wakes.
// The same constraint arrives again on every play call, so beside the bucket lists an
// open-addressing index finds a duplicate without walking a list; the lists alone
// decide every order the program shows.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/report.h"
#include "driver/settings.h"
#include "emulator/machine.h"
#include "solver/solver.h"

namespace solver {

namespace {
[[noreturn]] void out_of_memory(std::size_t shown) {
  driver::fatal_error(driver::exit_status | driver::EXIT_MEMORY,
                      "Out of memory: the analysis needs more than %zu MB for its provenance "
                      "lists and constraints.",
                      shown >> 20);
}

bool over_ceiling(std::size_t bytes) {
  return bytes > analysis_memory_limit - std::min(analysis_memory_used, analysis_memory_limit);
}

// Stops at the ceiling before a step that takes several blocks has taken any, so that
// the stop never leaves a block on no list.
void reserve(std::size_t bytes) {
  if (over_ceiling(bytes)) out_of_memory(analysis_memory_limit);
}
}  // namespace

void* analysis_alloc(std::size_t bytes) {
  const bool over = over_ceiling(bytes);
  void* block = over ? nullptr : std::calloc(1, bytes);
  if (block == nullptr) out_of_memory(over ? analysis_memory_limit : analysis_memory_used);
  analysis_memory_used += bytes;
  return block;
}

void analysis_release(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  std::free(block);
  analysis_memory_used -= bytes;
}

// --- ByteStatus table ---

void status_table_create(uint16_t load_address, uint16_t size) {
  status_table_free();
  prog_base = static_cast<uint16_t>(load_address - 2);
  progsize = size;
  status_table = static_cast<ByteStatus*>(std::calloc(std::size_t{size} + 2, sizeof(ByteStatus)));
  if (status_table == nullptr)
    driver::fatal_error(driver::exit_status | driver::EXIT_MEMORY,
                        "Out of memory: no room for the status of %u program bytes.", unsigned{size});
  status_table[0].status_bits = STATUS_STATIC;
  status_table[1].status_bits = STATUS_RELOC | STATUS_MSB;
  ++facts_generation;
}

namespace {

void release_refs(ConstraintRef* ref) {
  while (ref != nullptr) {
    ConstraintRef* rest = ref->rest;
    analysis_release(ref, sizeof(ConstraintRef));
    ref = rest;
  }
}

}  // namespace

void status_table_free() {
  if (status_table == nullptr) return;
  for (std::size_t o = 0; o < std::size_t{progsize} + 2; ++o) release_refs(status_table[o].watchers);
  std::free(status_table);
  status_table = nullptr;
}

// --- duplicate index ---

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

struct IndexEntry {
  Constraint* constraint;  // nullptr: free slot
  uint32_t target;
  uint32_t hash;
};

IndexEntry* index_slots = nullptr;
std::size_t index_capacity = 0;  // a power of two
std::size_t index_count = 0;

void index_clear() {
  analysis_release(index_slots, index_capacity * sizeof(IndexEntry));
  index_slots = nullptr;
  index_capacity = 0;
  index_count = 0;
}

void index_put(IndexEntry entry) {
  std::size_t i = entry.hash & (index_capacity - 1);
  while (index_slots[i].constraint != nullptr) i = (i + 1) & (index_capacity - 1);
  index_slots[i] = entry;
}

std::size_t grown_capacity() { return index_capacity ? index_capacity * 2 : 1024; }

bool index_full() { return (index_count + 1) * 2 > index_capacity; }

void index_grow() {
  IndexEntry* old = index_slots;
  const std::size_t old_capacity = index_capacity;
  const std::size_t capacity = grown_capacity();
  index_slots = static_cast<IndexEntry*>(analysis_alloc(capacity * sizeof(IndexEntry)));
  index_capacity = capacity;
  for (std::size_t i = 0; i < old_capacity; ++i)
    if (old[i].constraint != nullptr) index_put(old[i]);
  analysis_release(old, old_capacity * sizeof(IndexEntry));
}

bool index_has(uint32_t target, uint32_t hash, const Constraint& c) {
  if (index_capacity == 0) return false;
  for (std::size_t i = hash & (index_capacity - 1); index_slots[i].constraint != nullptr;
       i = (i + 1) & (index_capacity - 1)) {
    const IndexEntry& e = index_slots[i];
    if (e.hash == hash && e.target == target && same_record(*e.constraint, c)) return true;
  }
  return false;
}

void index_add(uint32_t target, uint32_t hash, Constraint* c) {
  if (index_full()) index_grow();
  index_put({c, target, hash});
  ++index_count;
}

// --- the store ---

uint32_t bucket_of(const Constraint& c) {
  uint32_t h = 0;
  const uint32_t n = c.n1 + c.n2;
  for (uint32_t i = 0; i < n; ++i) h = (h + c.members[i]) & (CONSTRAINT_BUCKETS - 1);
  return h;
}

void print_group(const uint16_t* members, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    std::printf("%s$%04x", i == 0 ? "" : ", ", static_cast<unsigned>(static_cast<uint16_t>(members[i] + prog_base)));
}

void print_constraint(const Constraint& c) {
  std::printf("Adding constraint: ");
  if (c.kind == EXACTLY_ONE) {
    std::printf("Exactly one reloc: {");
    print_group(c.members, c.n1);
    std::printf("}\n");
  } else {
    std::printf("Reloc alike: {");
    print_group(c.members, c.n1);
    std::printf("}, {");
    print_group(c.members + c.n1, c.n2);
    std::printf("}\n");
  }
}

void push_ref(ConstraintRef** list, Constraint* c) {
  auto* ref = static_cast<ConstraintRef*>(analysis_alloc(sizeof(ConstraintRef)));
  ref->constraint = c;
  ref->rest = *list;
  *list = ref;
}

ConstraintRef** target_list(uint32_t target) {
  return target < DEFERRED_TARGET ? &constraint_table[target] : &deferred_zp[target - DEFERRED_TARGET];
}

// Stores a sorted constraint unless its target already holds an equal one. `owned` is
// a record of the store (a promoted deferred one) that is kept or released; otherwise
// `c` is a candidate that gets copied when new.
void store(uint32_t target, Constraint& c, bool owned) {
  const auto hash = static_cast<uint32_t>(content_hash(target, c));
  if (index_has(target, hash, c)) {
    if (owned) analysis_release(&c, record_bytes(c));
    return;
  }
  reserve((owned ? 0 : record_bytes(c)) + sizeof(ConstraintRef) +
          (index_full() ? grown_capacity() * sizeof(IndexEntry) : 0));
  if (target < DEFERRED_TARGET && driver::verbosity >= 2) print_constraint(c);
  Constraint* kept = &c;
  if (!owned) {
    kept = static_cast<Constraint*>(analysis_alloc(record_bytes(c)));
    std::memcpy(kept, &c, record_bytes(c));
  }
  index_add(target, hash, kept);
  push_ref(target_list(target), kept);
}

}  // namespace

void constraint_add(ConstraintRef** target, Constraint* candidate) {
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

void constraints_finish(const emu::Machine& machine) {
  ++facts_generation;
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
      if (machine.written_map[a])
        store(bucket_of(c), c, true);
      else
        analysis_release(&c, record_bytes(c));
      deferred_zp[a] = ref->rest;
      analysis_release(ref, sizeof(ConstraintRef));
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

void constraints_free() {
  ++facts_generation;
  index_clear();
  for (std::size_t o = 0; status_table != nullptr && o < std::size_t{progsize} + 2; ++o) {
    release_refs(status_table[o].watchers);
    status_table[o].watchers = nullptr;
  }
  auto release_list = [](ConstraintRef*& list) {
    ConstraintRef* ref = list;
    list = nullptr;
    while (ref != nullptr) {
      ConstraintRef* rest = ref->rest;
      analysis_release(ref->constraint, record_bytes(*ref->constraint));
      analysis_release(ref, sizeof(ConstraintRef));
      ref = rest;
    }
  };
  for (ConstraintRef*& list : constraint_table) release_list(list);
  for (ConstraintRef*& list : deferred_zp) release_list(list);
}

}  // namespace solver
