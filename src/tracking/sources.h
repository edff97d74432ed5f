// SourceLists and their storage: the prepared one-node lists, arenas of nodes handed
// out by counting up, and the release of whole arenas that machine A no longer reaches.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/zeroed.h"
#include "emulator/provenance.h"
#include "tracking/facts.h"

namespace emu {
struct Machine;
}

namespace tracking {

using emu::SourceList;
using emu::SourceNode;

constexpr int ARENA_NODES = 32768;

// A block of nodes handed out by counting up; arenas are chained newest first.
struct SourceArena {
  SourceArena* link;
  SourceNode nodes[ARENA_NODES];
};

class Sources {
 public:
  // At -vvv every node is new and the arena counts are printed.
  Sources(Facts& facts, int verbosity);
  ~Sources() { free_arenas(false); }
  Sources(const Sources&) = delete;
  Sources& operator=(const Sources&) = delete;

  // `offset` in front of `list`: the list itself when the offset is static (the offset's
  // own one-node list when `list` is empty) or already occurs twice in it, else a node
  // (shared with an equal one made before).
  SourceList add(uint16_t offset, SourceList list);
  // `operand`'s offsets added in front of `sum`, walking `operand` from its head. A play
  // routine forms the same sums on every call: the result of the same two lists stands
  // while the facts' generation does (it advances with every static byte and every
  // released arena), so it is remembered, except at -vvv.
  SourceList merge(SourceList sum, SourceList operand);
  // A merge remembered in this generation; nullptr when there is none. Inline, for the
  // run loop.
  [[gnu::always_inline]] SourceList merged(SourceList sum, SourceList operand, uint64_t generation) const {
    const Merged& slot = (*merged_)[merged_slot(sum, operand)];
    return slot.sum == sum && slot.operand == operand && slot.generation == generation ? slot.result : nullptr;
  }
  // Releases the arenas that no list of `machine` reaches.
  void reclaim(const emu::Machine& machine);
  // Releases every arena; `report` prints the count at -vvv.
  void free_arenas(bool report = true);
  // Number of arenas currently allocated.
  int arena_count() const;
  // Node i is the one-node list of offset i.
  SourceList singleton(uint16_t offset) const { return &(*singletons_)[offset]; }

 private:
  static constexpr int RECENT_BITS = 15;
  static constexpr std::size_t RECENT_SLOTS = std::size_t{1} << RECENT_BITS;

  void forget_recent();
  void open_arena();
  void release_arena(SourceArena* arena);

  Facts& facts_;
  int verbosity_;
  std::unique_ptr<std::array<SourceNode, 65536>> singletons_;
  SourceArena* arena_head_ = nullptr;
  // Nodes in use in arena_head_; ARENA_NODES means full, so the next node opens an arena.
  int arena_fill_ = ARENA_NODES;
  struct Merged {
    SourceList sum, operand, result;
    uint64_t generation;
  };
  static constexpr int MERGED_BITS = 12;
  static std::size_t merged_slot(SourceList sum, SourceList operand) {
    const uint64_t h = (reinterpret_cast<uintptr_t>(sum) ^ reinterpret_cast<uintptr_t>(operand) << 7) *
                       0x9e3779b97f4a7c15ull;
    return static_cast<std::size_t>(h >> (64 - MERGED_BITS));
  }
  base::Zeroed<std::array<Merged, std::size_t{1} << MERGED_BITS>> merged_ =
      base::make_zeroed<std::array<Merged, std::size_t{1} << MERGED_BITS>>();
  // Lossy: a slot keeps the last node.
  base::Zeroed<std::array<SourceNode*, RECENT_SLOTS>> recent_nodes_ =
      base::make_zeroed<std::array<SourceNode*, RECENT_SLOTS>>();
};

}  // namespace tracking
