// What the analysis learns: the per-byte status table and the store of deduplicated
// constraints, with the lists of zero-page constraints held back until the analysis is
// over and the watchers lists that tell the solver which constraints a byte change
// wakes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tracking/memory.h"

namespace emu {
struct Machine;
}

namespace tracking {

constexpr uint8_t STATUS_STATIC = 1;
constexpr uint8_t STATUS_RELOC = 2;
constexpr uint8_t STATUS_ZP = 4;
constexpr uint8_t STATUS_MSB = 8;

constexpr uint8_t EXACTLY_ONE = 1;
constexpr uint8_t RELOC_ALIKE = 2;

constexpr int CONSTRAINT_BUCKETS = 8192;

// A constraint, allocated in one piece with its n1 + n2 members. The group sizes are
// 32-bit: a sum that a hostile tune keeps extending can hold more than 65535 sources.
struct Constraint {
  uint8_t dirty;
  uint8_t kind;
  uint32_t n1;
  uint32_t n2;
  uint32_t position;   // place in table order while solving; no part of the constraint
  uint16_t members[];  // first group, then second group, each ascending once stored
};

struct ConstraintRef {
  ConstraintRef* rest;
  Constraint* constraint;
};

struct ByteStatus {
  uint8_t status_bits;
  std::array<uint8_t, 32> zp_mask;  // address a is bit a % 8 of byte a / 8
  // The generation its STATUS_STATIC or STATUS_RELOC last changed in (0: never). Each
  // offset changes at most twice, so the count stays far below 32 bits.
  uint32_t changed_at;
  ConstraintRef* watchers;
};

inline bool mask_has(const ByteStatus& status, int address) {
  return (status.zp_mask[static_cast<std::size_t>(address >> 3)] >> (address & 7)) & 1;
}

class Facts {
 public:
  Facts(AnalysisMemory& memory, int verbosity) : memory_(memory), verbosity_(verbosity) {}
  ~Facts();
  Facts(const Facts&) = delete;
  Facts& operator=(const Facts&) = delete;

  // Allocates the zero-filled table (offset 0 static, offset 1 relocated high byte).
  void create_table(uint16_t load_address, uint16_t size);
  // Releases the table with its watchers lists; the constraints themselves stay.
  void free_table();

  // target nullptr: the constraint's bucket in constraint_table. The candidate may live
  // in any storage; it is copied into the store only when it is new, so a duplicate
  // costs no allocation. Its members get sorted in place.
  void add_constraint(ConstraintRef** target, Constraint* candidate);
  // Promotes the deferred constraints of written zero-page addresses that are not kept,
  // drops the rest, and builds the watchers lists.
  void finish(const emu::Machine& machine);
  // Releases every constraint, deferred or not, and every list entry that refers to one,
  // leaving an empty store.
  void free_constraints();

  uint8_t& bits(uint16_t offset) { return status_table[offset].status_bits; }
  uint8_t bits(uint16_t offset) const { return status_table[offset].status_bits; }
  // The address of `offset` (program byte j is offset j + 2).
  unsigned address_of(uint32_t offset) const { return static_cast<uint16_t>(offset + prog_base); }

  // Offsets: j + 2 for program byte j; 0 and 1 for the low and high byte of the load
  // address. The address of offset o is o + prog_base.
  uint16_t progsize = 0;
  uint16_t prog_base = 0;
  ByteStatus* status_table = nullptr;  // progsize + 2 records
  // Advances whenever STATUS_STATIC or STATUS_RELOC changes, arena memory is released or
  // the store is reset: the address-use rules remember outcomes only while it stands.
  uint64_t generation = 1;
  // The generation of the last change that no remembered outcome outlives: released
  // arenas (list addresses come back), a new table, a finished or released store. Past
  // it, an outcome still holds while no source it looked at has changed.
  uint64_t reset_generation = 1;
  // STATUS_STATIC or STATUS_RELOC of `offset` has just changed.
  void status_changed(uint16_t offset) {
    ++generation;
    status_table[offset].changed_at = static_cast<uint32_t>(generation);
  }
  // Nothing remembered so far holds any longer.
  void reset_outcomes() { reset_generation = ++generation; }
  std::array<ConstraintRef*, CONSTRAINT_BUCKETS> constraint_table{};
  std::array<ConstraintRef*, 256> deferred_zp{};
  // Zero-page addresses that stay where they are whatever the bytes that address them
  // do: their deferred constraints are dropped like those of unwritten addresses.
  std::array<bool, 256> kept_zp{};

  AnalysisMemory& memory() { return memory_; }

 private:
  struct IndexEntry {
    Constraint* constraint;  // nullptr: free slot
    uint32_t target;
    uint32_t hash;
  };

  void index_clear();
  void index_put(IndexEntry entry);
  std::size_t grown_capacity() const { return index_capacity_ ? index_capacity_ * 2 : 1024; }
  bool index_full() const { return (index_count_ + 1) * 2 > index_capacity_; }
  void index_grow();
  bool index_has(uint32_t target, uint32_t hash, const Constraint& c) const;
  void index_add(uint32_t target, uint32_t hash, Constraint* c);
  void push_ref(ConstraintRef** list, Constraint* c);
  ConstraintRef** target_list(uint32_t target);
  void store(uint32_t target, Constraint& c, bool owned);
  void release_refs(ConstraintRef* ref);
  void print_group(const uint16_t* members, uint32_t n);
  void print_constraint(const Constraint& c);

  AnalysisMemory& memory_;
  int verbosity_;
  // Beside the bucket lists, an open-addressing index finds a duplicate without walking a
  // list; the lists alone decide every order the program shows.
  IndexEntry* index_slots_ = nullptr;
  std::size_t index_capacity_ = 0;  // a power of two
  std::size_t index_count_ = 0;
};

}  // namespace tracking
