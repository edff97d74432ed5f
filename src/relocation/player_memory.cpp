// The RAM fill and the loader's pointers of a freshly loaded machine.
#include "relocation/player_memory.h"

namespace relocation {

namespace {
constexpr unsigned PATTERN_FIRST = 0x0800;  // below: the system's variables and the screen
constexpr unsigned IO_FIRST = 0xd000;
constexpr unsigned IO_LAST = 0xdfff;
}  // namespace

void set_player_memory(emu::Machine& machine, const SidInfo& info, uint16_t load_address) {
  const auto loaded = [&](unsigned address) {
    // The subtraction wraps to 16 bits, so one comparison tests both ends: with a load address of
    // $1000 and size $200, $0fff gives $ffff and is outside, $11ff gives $1ff and is inside.
    return static_cast<uint16_t>(address - load_address) < info.progsize;
  };
  // The counter must be wider than 16 bits, or it would wrap at $ffff and the loop would never
  // end.
  for (unsigned address = PATTERN_FIRST; address <= 0xffff; ++address) {
    if ((address >= IO_FIRST && address <= IO_LAST) || loaded(address) ||
        (address >= emu::PLA_AREA_FIRST && address <= emu::PLA_AREA_LAST))
      continue;
    machine.contents[address] = power_up_ram(static_cast<uint16_t>(address));
  }
  const auto end = static_cast<uint16_t>(load_address + info.progsize);
  const auto put = [&](unsigned at, uint16_t value) {
    // Each half is tested separately, as the tune's data may start or end between them.
    if (!loaded(at)) machine.contents[at] = static_cast<uint8_t>(value);
    if (!loaded(at + 1)) machine.contents[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  for (unsigned at : {0x2du, 0x2fu, 0x31u, 0xaeu}) put(at, end);
  put(0xac, load_address);
}

}  // namespace relocation
