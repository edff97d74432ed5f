// The KERNAL stand-in that the player check gives libsidplayfp: rom/kernal.asm, our own
// code at the entry points tunes call or leave their interrupts through, assembled by
// the build (also written to build/kernal.bin for the command-line player). There only
// in a build with the player check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace relocation {

constexpr size_t KERNAL_ROM_SIZE = 0x2000;  // $e000-$ffff

#if TUNEMOVER_PLAYER_CHECK
std::span<const uint8_t, KERNAL_ROM_SIZE> kernal_rom();
#endif

}  // namespace relocation
