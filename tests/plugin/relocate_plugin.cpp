// A plugin in the way a host program (a tracker, a language binding) loads one: a shared
// object with the library linked in, entered through one C function.
#include <cstddef>
#include <cstdint>
#include <span>

#include "tunemover/tunemover.h"

extern "C" __attribute__((visibility("default"))) tunemover::Result* plugin_relocate(const uint8_t* bytes,
                                                                                       size_t size,
                                                                                       const tunemover::Options* options) {
  return new tunemover::Result(tunemover::relocate(std::span<const uint8_t>(bytes, size), *options));
}
