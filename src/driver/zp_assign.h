// Moving the tune's zero-page variables into the range given with -z: addresses that one
// relocated byte was seen to address form a class and move together, keeping their
// distances.
#pragma once

#include <array>
#include <cstdint>

namespace emu {
struct Machine;
}
namespace solver {
struct ByteStatus;
}

namespace driver {

struct ZpEntry {
  uint8_t rep;     // lowest address of the class
  uint8_t disp;    // added to the address, modulo 256
  uint8_t vacant;  // may still receive a moved address
};

inline std::array<ZpEntry, 256> zp_map{};

// Builds zp_map from the solved status table and `machine`'s written map (machine A after
// the analysis); with zero-page relocation on, places every written class first fit or
// stops with status exit_status | 9.
void zp_assign(const emu::Machine& machine);

// The two verbose lists of old and new addresses of the written zero-page addresses.
void print_zp_lists(const emu::Machine& machine);

// The displacement the rewrite adds to a relocated zero-page byte: that of the lowest
// address from $02 to $ff in its mask, or 0 when the mask has none.
uint8_t zp_byte_displacement(const solver::ByteStatus& status);

}  // namespace driver
