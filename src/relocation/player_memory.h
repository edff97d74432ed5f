// Memory at init as the C64 player leaves it for a tune: RAM in its power-up pattern and
// the loader's pointers to the loaded data. A tune that reads cells it never wrote then
// reads the same values in the analysis and the verification as in the player, so a
// relocation that changes what it reads there fails instead of passing.
#pragma once

#include <cstdint>

#include "emulator/machine.h"
#include "relocation/sidfile.h"

namespace relocation {

// The power-up value of RAM cell `address`: `00 00 ff ff ff ff 00 00` over and over,
// inverted in $4000-$7fff and $c000-$ffff.
constexpr uint8_t power_up_ram(uint16_t address) {
  constexpr uint8_t PATTERN[8] = {0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00};
  const uint8_t value = PATTERN[address & 7];
  return (address & 0x4000) ? static_cast<uint8_t>(~value) : value;
}

// After the tune is loaded at `load_address`: RAM from $0800 up in its power-up pattern
// (the I/O area and the system entries machine_load plants excepted), $2d-$32 and
// $ae/$af the end of the loaded data + 1, $ac/$ad the load address. The tune's own bytes
// win; below $0800 the machine keeps its zeros. Nothing is flagged in the maps.
void set_player_memory(emu::Machine& machine, const SidInfo& info, uint16_t load_address);

}  // namespace relocation
