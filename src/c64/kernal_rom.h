// The KERNAL stand-in: rom/kernal.asm, our own code at the entry points tunes call or
// leave their interrupts through, assembled by the build (also written to
// build/kernal.bin for the command-line player). The C64 model runs it where $01 banks
// the KERNAL in, and the player check gives it to libsidplayfp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "emulator/machine.h"

namespace c64 {

constexpr size_t KERNAL_ROM_SIZE = 0x2000;  // $e000-$ffff

std::span<const uint8_t, KERNAL_ROM_SIZE> kernal_rom();

// Gives a machine the KERNAL for its runs on the C64 model (until its next load).
void attach_kernal(emu::Machine& machine);

}  // namespace c64
