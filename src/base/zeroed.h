// Large zero-filled tables on the heap. calloc hands out fresh pages for big blocks, so a
// table costs neither a fill nor resident memory until it is touched: a relocation
// allocates several megabytes of machines and memos, and most tunes touch little of them.
#pragma once

#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace base {

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};

template <class T>
using Zeroed = std::unique_ptr<T, FreeDeleter>;

// A T with every byte zero; T must be a type for which that is a valid value.
template <class T>
Zeroed<T> make_zeroed() {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  void* block = std::calloc(1, sizeof(T));
  if (block == nullptr) throw std::bad_alloc();
  return Zeroed<T>(static_cast<T*>(block));
}

}  // namespace base
