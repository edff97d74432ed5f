// SourceLists and their storage: the prepared one-node lists, arenas of nodes handed
// out by counting up, and the release of whole arenas that machine A no longer reaches.
// Nodes are never freed one by one; lists share tails, so a node dies only with its arena.
// A play routine forms the same sums on every call; a sum formed again (the same offset
// in front of the same list) shares the node made before, since lists never change.
// Only the arena counts of -vvv could tell, so at that verbosity every node is new.
#include <cstdio>

#include "driver/report.h"
#include "driver/settings.h"
#include "emulator/machine.h"
#include "tracking/reloc.h"

namespace tracking {

std::array<SourceNode, 65536> singleton_nodes{};

void sources_init() {
  for (int i = 0; i < 65536; ++i) {
    singleton_nodes[i].rest = nullptr;
    singleton_nodes[i].offset = static_cast<uint16_t>(i);
  }
}

namespace {

constexpr int RECENT_BITS = 15;
constexpr std::size_t RECENT_SLOTS = std::size_t{1} << RECENT_BITS;
std::array<SourceNode*, RECENT_SLOTS> recent_nodes{};  // lossy: a slot keeps the last node

std::size_t recent_slot(uint16_t offset, SourceList list) {
  const uint64_t h = (reinterpret_cast<uintptr_t>(list) ^ (uint64_t{offset} << 48)) * 0x9e3779b97f4a7c15ull;
  return static_cast<std::size_t>(h >> (64 - RECENT_BITS));
}

void forget_recent() {
  recent_nodes.fill(nullptr);
  ++solver::facts_generation;  // the released nodes' addresses come back
}

void open_arena() {
  auto* arena = static_cast<SourceArena*>(solver::analysis_alloc(sizeof(SourceArena)));
  arena->link = arena_head;
  arena_head = arena;
  arena_fill = 0;
}

void release_arena(SourceArena* arena) { solver::analysis_release(arena, sizeof(SourceArena)); }

bool any_marked(const SourceArena& arena) {
  for (const SourceNode& node : arena.nodes)
    if (node.mark) return true;
  return false;
}

}  // namespace

SourceList source_add(uint16_t offset, SourceList list) {
  if (!analysing) return nullptr;
  TM_ASSERT(offset < solver::progsize + 2);
  if (solver::status_table[offset].status_bits & solver::STATUS_STATIC) return list;
  if (list == nullptr) return &singleton_nodes[offset];
  int occurrences = 0;
  for (SourceList node = list; node != nullptr; node = node->rest)
    if (node->offset == offset && ++occurrences == 2) return list;
  const bool share = driver::verbosity < 3;
  SourceNode*& recent = recent_nodes[recent_slot(offset, list)];
  if (share && recent != nullptr && recent->offset == offset && recent->rest == list) return recent;
  if (arena_fill == ARENA_NODES) open_arena();
  SourceNode& node = arena_head->nodes[arena_fill++];
  node.offset = offset;
  node.rest = list;
  if (share) recent = &node;
  return &node;
}

void arenas_reclaim(const emu::Machine& machine) {
  int released = 0;
  if (arena_head != nullptr) {
    // Clearing the head's marks too means a marked arena node always has its whole
    // tail marked, so a walk can stop at the first marked node. A singleton may carry
    // a stale mark, but its tail is empty anyway.
    for (SourceArena* arena = arena_head; arena != nullptr; arena = arena->link)
      for (SourceNode& node : arena->nodes) node.mark = 0;
    for (SourceList list : machine.sources)
      for (SourceList node = list; node != nullptr && !node->mark; node = node->rest)
        node->mark = 1;
    SourceArena* kept = arena_head;
    while (SourceArena* arena = kept->link) {
      if (any_marked(*arena)) {
        kept = arena;
      } else {
        kept->link = arena->link;
        release_arena(arena);
        ++released;
      }
    }
  }
  if (released > 0) forget_recent();
  if (driver::verbosity >= 3) std::printf("Reclaimed %d arenas.\n", released);
}

void arenas_free() {
  int freed = 0;
  while (SourceArena* arena = arena_head) {
    arena_head = arena->link;
    release_arena(arena);
    ++freed;
  }
  arena_fill = ARENA_NODES;
  forget_recent();
  if (driver::verbosity >= 3) std::printf("Freed %d arenas.\n", freed);
}

int arena_count() {
  int count = 0;
  for (const SourceArena* arena = arena_head; arena != nullptr; arena = arena->link) ++count;
  return count;
}

}  // namespace tracking
