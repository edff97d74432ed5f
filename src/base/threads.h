// Starting a helper thread where the work can also be done without it: a thread the
// system can't make (no memory for its stack, a limit on threads) is no reason to stop.
#pragma once

#include <new>
#include <system_error>
#include <utility>

namespace base {

// Adds a thread running `args...` to `pool` (a container of std::thread or std::jthread);
// false when it can't be started, for the caller to do that share of the work itself.
template <class Pool, class... Args>
bool start_thread(Pool& pool, Args&&... args) {
  try {
    pool.emplace_back(std::forward<Args>(args)...);
    return true;
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace base
