// How much more memory this process may map before the system refuses it: the room a
// limit on the address space (ulimit -v) leaves, for code that can't survive a refused
// allocation and must ask first.
#pragma once

#include <cstddef>

namespace base {

// The address space left under RLIMIT_AS; SIZE_MAX without a limit (or when the size in
// use can't be read).
std::size_t address_space_left();

}  // namespace base
