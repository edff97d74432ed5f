// The counting allocator of the analysis.
#include "tracking/memory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "base/status.h"

namespace tracking {

void AnalysisMemory::out_of_memory(std::size_t limit) {
  report_.fatal(report_.exit_status | base::EXIT_MEMORY, "out_of_memory",
                "Out of memory: the analysis needs more than %zu MB for its provenance "
                "lists and constraints.",
                limit >> 20);
}

// Compares with the room left, as adding to the count could overflow. With 90 of 100 used, 10 more
// fit and 11 don't.
bool AnalysisMemory::over_ceiling(std::size_t bytes) const {
  return bytes > limit_ - std::min(used_, limit_);
}

void AnalysisMemory::reserve(std::size_t bytes) {
  if (over_ceiling(bytes)) out_of_memory(limit_);
}

void* AnalysisMemory::alloc(std::size_t bytes) {
  if (over_ceiling(bytes)) out_of_memory(limit_);
  void* block = std::calloc(1, bytes);
  // Below the ceiling it is the system that has no more memory, whatever the lists hold.
  if (block == nullptr) throw std::bad_alloc();
  used_ += bytes;
  return block;
}

// The size must be the one given to alloc, since the block doesn't record it; otherwise the count
// drifts.
void AnalysisMemory::release(void* block, std::size_t bytes) {
  if (block == nullptr) return;
  std::free(block);
  used_ -= bytes;
}

}  // namespace tracking
