// The constraint solver: the per-byte status table, the store of deduplicated
// constraints, propagation with guess-and-backtrack, and the program map report.
#pragma once

#include <array>
#include <cstdint>

namespace emu {
struct Machine;
}

namespace solver {

constexpr uint8_t STATUS_STATIC = 1;
constexpr uint8_t STATUS_RELOC = 2;
constexpr uint8_t STATUS_ZP = 4;
constexpr uint8_t STATUS_MSB = 8;

constexpr uint8_t EXACTLY_ONE = 1;
constexpr uint8_t RELOC_ALIKE = 2;

constexpr int CONSTRAINT_BUCKETS = 8192;

// A constraint, allocated in one piece with its n1 + n2 members.
struct Constraint {
  uint8_t dirty;
  uint8_t kind;
  uint16_t n1;
  uint16_t n2;
  uint16_t members[];  // first group, then second group, each ascending once stored
};

struct ConstraintRef {
  ConstraintRef* rest;
  Constraint* constraint;
};

struct ByteStatus {
  uint8_t status_bits;
  std::array<uint8_t, 32> zp_mask;  // address a is bit a % 8 of byte a / 8
  ConstraintRef* watchers;
};

// Offsets: j + 2 for program byte j; 0 and 1 for the low and high byte of the load
// address. The address of offset o is o + prog_base.
inline uint16_t progsize = 0;
inline uint16_t prog_base = 0;
inline ByteStatus* status_table = nullptr;  // progsize + 2 records

inline std::array<ConstraintRef*, CONSTRAINT_BUCKETS> constraint_table{};
inline std::array<ConstraintRef*, 256> deferred_zp{};

void status_table_create(uint16_t load_address, uint16_t progsize);
void status_table_free();

// target nullptr: the constraint's bucket in constraint_table. The candidate may live
// in any storage (a stack buffer, typically); it is copied into the store only when it
// is new, so a duplicate costs no allocation. Its members get sorted in place.
void constraint_add(ConstraintRef** target, Constraint* candidate);
void constraints_finish(const emu::Machine& machine);

int set_static(uint16_t offset);
int set_relocated(uint16_t offset);
int check_consistency();
int solve();

void print_program_map(const emu::Machine& machine, uint16_t delta);

}  // namespace solver
