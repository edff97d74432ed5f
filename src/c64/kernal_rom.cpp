// The KERNAL stand-in's bytes, put into the library by kernal_rom.S.
#include "c64/kernal_rom.h"

extern "C" const uint8_t tunemover_kernal_rom[c64::KERNAL_ROM_SIZE];

namespace c64 {

std::span<const uint8_t, KERNAL_ROM_SIZE> kernal_rom() {
  return std::span<const uint8_t, KERNAL_ROM_SIZE>(tunemover_kernal_rom, KERNAL_ROM_SIZE);
}

void attach_kernal(emu::Machine& machine) { machine.banks.kernal = tunemover_kernal_rom; }

}  // namespace c64
