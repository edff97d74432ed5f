// Provenance tracking: SourceLists (which program bytes were summed to form a value),
// the arenas that hold their nodes, and the rules that turn the use of a value as an
// address into status flags and constraints for the solver.
// The rules run for nearly every instruction of the analysis and mostly find nothing
// new, so the checks for a use that is already settled are inline here; the rest is
// out of line.
#pragma once

#include <array>
#include <cstdint>

#include "solver/solver.h"

namespace emu {
struct Machine;
}

namespace tracking {

// One element of an immutable, tail-sharing list of program-byte offsets.
struct SourceNode {
  const SourceNode* rest;
  uint16_t offset;
  mutable uint8_t mark;  // reachability mark, used only by arenas_reclaim
};

// The empty list is nullptr.
using SourceList = const SourceNode*;

// Source range and displacement of the relocation, fixed before the analysis.
inline uint16_t reloc_start = 0;  // low byte $00
inline uint16_t reloc_end = 0;    // low byte $ff
inline uint16_t reloc_delta = 0;  // low byte $00
// Tracking and fact collection are active; every operation here is a no-op when 0.
inline int analysing = 0;

constexpr int ARENA_NODES = 32768;

// A block of nodes handed out by counting up; arenas are chained newest first.
struct SourceArena {
  SourceArena* link;
  SourceNode nodes[ARENA_NODES];
};

// Node i is the one-node list of offset i.
extern std::array<SourceNode, 65536> singleton_nodes;
inline SourceArena* arena_head = nullptr;
// Nodes in use in arena_head; ARENA_NODES means full, so the next node opens an arena.
inline int arena_fill = ARENA_NODES;

// --- lists and arenas ---
void sources_init();
SourceList source_add(uint16_t offset, SourceList list);
void arenas_reclaim(const emu::Machine& machine);
void arenas_free();
// Number of arenas currently allocated (for reports and limits).
int arena_count();

// --- address-use rules ---
// Gives `offset` STATUS_STATIC, stopping the program if that is offset 1.
void make_static(uint16_t offset);

inline void mark_sources_static(SourceList list) {
  if (!analysing) return;
  for (; list != nullptr; list = list->rest)
    if (!(solver::status_table[list->offset].status_bits & solver::STATUS_STATIC))
      make_static(list->offset);
}

inline bool all_have(SourceList list, uint8_t flags) {
  for (; list != nullptr; list = list->rest)
    if ((solver::status_table[list->offset].status_bits & flags) != flags) return false;
  return true;
}

// The whole rule, for a use that may still teach something.
void use_address_full(uint16_t address, SourceList lo, SourceList index, SourceList hi);

inline void use_address(uint16_t address, SourceList lo, SourceList index, SourceList hi) {
  if (!analysing) return;
  // Settled: inside the range with one high-byte source, already the relocated one; or
  // outside it above zero page with every source already kept.
  constexpr uint8_t kept = solver::STATUS_STATIC;
  constexpr uint8_t high_kept = solver::STATUS_STATIC | solver::STATUS_MSB;
  if (reloc_start <= address && address <= reloc_end) {
    if (hi != nullptr && hi->rest == nullptr &&
        (solver::status_table[hi->offset].status_bits & (high_kept | solver::STATUS_RELOC)) ==
            (solver::STATUS_MSB | solver::STATUS_RELOC) &&
        all_have(lo, kept) && all_have(index, kept))
      return;
  } else if (address >= 0x100 && all_have(hi, high_kept) && all_have(lo, kept) && all_have(index, kept)) {
    return;
  }
  use_address_full(address, lo, index, hi);
}

// Zero-page uses that changed nothing, newest first per address, valid while
// solver::facts_generation stands (only below -vv, where nothing repeats its trace).
struct RecentZpUse {
  SourceList base, index;
  uint64_t generation;
};
constexpr int ZP_WAYS = 4;
inline std::array<std::array<RecentZpUse, ZP_WAYS>, 256> recent_zp{};

void use_zp_address_full(SourceList base, SourceList index, uint8_t address);

inline void use_zp_address(SourceList base, SourceList index, uint8_t address) {
  if (!analysing) return;
  for (const RecentZpUse& use : recent_zp[address])
    if (use.base == base && use.index == index && use.generation == solver::facts_generation) return;
  use_zp_address_full(base, index, address);
}
void note_comparison(uint8_t value1, SourceList list1, uint8_t value2, SourceList list2);
void sum_rule(SourceList list, uint8_t zp_key);

}  // namespace tracking
