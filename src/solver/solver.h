// The constraint solver: the per-byte status table, the store of deduplicated
// constraints, propagation with guess-and-backtrack, and the program map report.
// Also the allocator that provenance lists and constraints share, which stops the
// program with a clear message before an analysis that never stops forming new sums
// can take all of the machine's memory.
#pragma once

#include <array>
#include <cstddef>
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
  ConstraintRef* watchers;
};

// Offsets: j + 2 for program byte j; 0 and 1 for the low and high byte of the load
// address. The address of offset o is o + prog_base.
inline uint16_t progsize = 0;
inline uint16_t prog_base = 0;
inline ByteStatus* status_table = nullptr;  // progsize + 2 records

// Advances whenever STATUS_STATIC or STATUS_RELOC changes, arena memory is released or
// the store is reset: the address-use rules remember outcomes only while it stands.
inline uint64_t facts_generation = 1;

inline std::array<ConstraintRef*, CONSTRAINT_BUCKETS> constraint_table{};
inline std::array<ConstraintRef*, 256> deferred_zp{};

// Allocates the zero-filled table (offset 0 static, offset 1 relocated high byte).
void status_table_create(uint16_t load_address, uint16_t progsize);
// Releases the table with its watchers lists; the constraints themselves stay.
void status_table_free();

// target nullptr: the constraint's bucket in constraint_table. The candidate may live
// in any storage (a stack buffer, typically); it is copied into the store only when it
// is new, so a duplicate costs no allocation. Its members get sorted in place.
void constraint_add(ConstraintRef** target, Constraint* candidate);
// Promotes the deferred constraints of written zero-page addresses, drops the rest,
// and builds the watchers lists.
void constraints_finish(const emu::Machine& machine);
// Releases every constraint, deferred or not, and every list entry that refers to one,
// leaving an empty store (for tests and for runs that start over in one process).
void constraints_free();

int set_static(uint16_t offset);
int set_relocated(uint16_t offset);
int check_consistency();
int solve();

void print_program_map(const emu::Machine& machine, uint16_t delta);

// --- memory of the analysis ---
// A tune whose play routine forms new sums on every call grows the arena chain and the
// constraint store without bound; past this many bytes the analysis stops.
constexpr std::size_t ANALYSIS_MEMORY_CEILING = std::size_t{1} << 30;  // 1 GiB
// The ceiling in force; only tests lower it.
inline std::size_t analysis_memory_limit = ANALYSIS_MEMORY_CEILING;
// Bytes currently held by arenas, constraints and their list entries.
inline std::size_t analysis_memory_used = 0;

// Zero-filled memory counted against the ceiling; stops the program with status
// EXIT_MEMORY when the ceiling would be passed or the allocation fails.
void* analysis_alloc(std::size_t bytes);
void analysis_release(void* block, std::size_t bytes);

}  // namespace solver
