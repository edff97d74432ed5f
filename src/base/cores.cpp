// The processor count from the affinity mask: std::thread::hardware_concurrency() counts
// every processor of the machine, so a run limited to four of fifteen started fifteen
// threads that took turns on four.
#include "base/cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace base {

int usable_cores() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) return std::max(1, CPU_COUNT(&mask));
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace base
