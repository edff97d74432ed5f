// SourceLists and their storage. Nodes are never freed one by one; lists share tails, so
// a node dies only with its arena. A play routine forms the same sums on every call; a
// sum formed again (the same offset in front of the same list) shares the node made
// before, since lists never change. Only the arena counts of -vvv could tell, so at that
// verbosity every node is new.
#include "tracking/sources.h"

#include "emulator/machine.h"

namespace tracking {

namespace {

bool any_marked(const SourceArena& arena) {
  for (const SourceNode& node : arena.nodes)
    if (node.mark) return true;
  return false;
}

}  // namespace

Sources::Sources(Facts& facts, int verbosity)
    : facts_(facts), verbosity_(verbosity), singletons_(std::make_unique_for_overwrite<std::array<SourceNode, 65536>>()) {
  for (int i = 0; i < 65536; ++i) {
    (*singletons_)[i].rest = nullptr;
    (*singletons_)[i].offset = static_cast<uint16_t>(i);
    (*singletons_)[i].mark = 0;
    (*singletons_)[i].known = 0;
  }
}

void Sources::forget_recent() {
  recent_nodes_->fill(nullptr);
  facts_.reset_outcomes();  // the released nodes' addresses come back
}

void Sources::open_arena() {
  auto* arena = static_cast<SourceArena*>(facts_.memory().alloc(sizeof(SourceArena)));
  arena->link = arena_head_;
  arena_head_ = arena;
  arena_fill_ = 0;
}

void Sources::release_arena(SourceArena* arena) { facts_.memory().release(arena, sizeof(SourceArena)); }

SourceList Sources::add(uint16_t offset, SourceList list) {
  TM_ASSERT(offset < facts_.progsize + 2);
  // A value formed only of bytes that must stay keeps one of them, so that a stop over
  // it can name a byte; the rules pass over static sources anyway.
  if (facts_.bits(offset) & STATUS_STATIC) return list != nullptr ? list : singleton(offset);
  if (list == nullptr) return singleton(offset);
  const bool share = verbosity_ < 3;
  const uint64_t h = (reinterpret_cast<uintptr_t>(list) ^ (uint64_t{offset} << 48)) * 0x9e3779b97f4a7c15ull;
  SourceNode*& recent = (*recent_nodes_)[static_cast<std::size_t>(h >> (64 - RECENT_BITS))];
  // A node made before for this offset and list passed the count below already; the
  // list has not changed since, so the count need not walk it again.
  if (share && recent != nullptr && recent->offset == offset && recent->rest == list) return recent;
  int occurrences = 0;
  for (SourceList node = list; node != nullptr; node = node->rest)
    if (node->offset == offset && ++occurrences == 2) return list;
  if (arena_fill_ == ARENA_NODES) open_arena();
  SourceNode& node = arena_head_->nodes[arena_fill_++];
  node.offset = offset;
  node.rest = list;
  node.known = 0;
  if (share) recent = &node;
  return &node;
}

SourceList Sources::merge(SourceList sum, SourceList operand) {
  const bool share = verbosity_ < 3;
  Merged& slot = (*merged_)[merged_slot(sum, operand)];
  const uint64_t generation = facts_.generation;
  if (share && slot.sum == sum && slot.operand == operand && slot.generation == generation) return slot.result;
  SourceList result = sum;
  for (SourceList node = operand; node != nullptr; node = node->rest) result = add(node->offset, result);
  if (share && facts_.generation == generation) slot = {sum, operand, result, generation};
  return result;
}

void Sources::reclaim(const emu::Machine& machine) {
  int released = 0;
  if (arena_head_ != nullptr) {
    // Clearing the head's marks too means a marked arena node always has its whole
    // tail marked, so a walk can stop at the first marked node. A singleton may carry
    // a stale mark, but its tail is empty anyway.
    for (SourceArena* arena = arena_head_; arena != nullptr; arena = arena->link)
      for (SourceNode& node : arena->nodes) node.mark = 0;
    for (SourceList list : machine.sources)
      for (SourceList node = list; node != nullptr && !node->mark; node = node->rest)
        node->mark = 1;
    SourceArena* kept = arena_head_;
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
  if (verbosity_ >= 3) facts_.memory().report().as(base::Kind::trace, "arenas_reclaimed").print("Reclaimed %d arenas.\n", released);
}

void Sources::free_arenas(bool report) {
  int freed = 0;
  while (SourceArena* arena = arena_head_) {
    arena_head_ = arena->link;
    release_arena(arena);
    ++freed;
  }
  arena_fill_ = ARENA_NODES;
  forget_recent();
  if (report && verbosity_ >= 3) facts_.memory().report().as(base::Kind::trace, "arenas_freed").print("Freed %d arenas.\n", freed);
}

int Sources::arena_count() const {
  int count = 0;
  for (const SourceArena* arena = arena_head_; arena != nullptr; arena = arena->link) ++count;
  return count;
}

}  // namespace tracking
