// The address-space limit less the size in use (/proc/self/statm).
#include "base/memory_left.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace base {

std::size_t address_space_left() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return SIZE_MAX;
  unsigned long pages = 0;
  // The first field of statm is the total mapped size in pages, the quantity RLIMIT_AS bounds, not
  // the resident size.
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  if (!read) return SIZE_MAX;
  const std::size_t used = static_cast<std::size_t>(pages) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // The subtraction is unsigned: with usage at or past the limit it must not run, or it would wrap
  // to a huge remainder.
  return used >= limit.rlim_cur ? 0 : static_cast<std::size_t>(limit.rlim_cur) - used;
}

}  // namespace base
