// The KERNAL stand-in's bytes, put into the library by kernal_rom.S.
#include "relocation/kernal_rom.h"

#if TUNEMOVER_PLAYER_CHECK

extern "C" const uint8_t tunemover_kernal_rom[relocation::KERNAL_ROM_SIZE];

namespace relocation {

std::span<const uint8_t, KERNAL_ROM_SIZE> kernal_rom() {
  return std::span<const uint8_t, KERNAL_ROM_SIZE>(tunemover_kernal_rom, KERNAL_ROM_SIZE);
}

}  // namespace relocation

#endif
