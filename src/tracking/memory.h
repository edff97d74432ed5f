// The memory of one analysis: provenance lists and constraints share one allocator that
// counts what they hold and stops the relocation with a clear message before an analysis
// that never stops forming new sums can take all of the machine's memory.
#pragma once

#include <cstddef>

#include "base/report.h"

namespace tracking {

class AnalysisMemory {
 public:
  AnalysisMemory(base::Reporter& report, std::size_t limit) : report_(report), limit_(limit) {}

  // Zero-filled memory counted against the ceiling; stops the relocation with status
  // EXIT_MEMORY when the ceiling would be passed, and throws std::bad_alloc when the
  // system refuses the memory (the session's top gives that status 15 too).
  void* alloc(std::size_t bytes);
  void release(void* block, std::size_t bytes);
  // Stops at the ceiling before a step that takes several blocks has taken any, so that
  // the stop never leaves a block on no list.
  void reserve(std::size_t bytes);
  bool over_ceiling(std::size_t bytes) const;

  std::size_t used() const { return used_; }
  std::size_t limit() const { return limit_; }
  base::Reporter& report() { return report_; }

 private:
  [[noreturn]] void out_of_memory(std::size_t limit);

  base::Reporter& report_;
  std::size_t limit_;
  std::size_t used_ = 0;
};

}  // namespace tracking
