// The program map: one character per program byte, 64 to a line labelled with the old
// and the new address, and the counters below it. Lines start at multiples of 64, so
// the first and last line may show blanks for addresses outside the program.
#include <cstdio>

#include "emulator/machine.h"
#include "solver/solver.h"

namespace solver {

void print_program_map(const emu::Machine& machine, uint16_t delta) {
  int msb = 0;
  int zp = 0;
  int fixed = 0;
  int undetermined = 0;
  int unused = 0;
  std::printf("Program map:");
  const uint32_t start = static_cast<uint16_t>(prog_base + 2);
  const uint32_t end = start + progsize;
  const uint32_t last = ((end - 1) | 63u);
  for (uint32_t i = start & ~63u; progsize != 0 && i <= last && i <= 0xffff; ++i) {
    if (i % 64 == 0) std::printf("\n%04x, %04x:  ", static_cast<unsigned>(i), static_cast<unsigned>((i + delta) & 0xffff));
    if (i < start || i >= end) {
      std::putchar(' ');
      continue;
    }
    const uint8_t bits = status_table[i - start + 2].status_bits;
    char shown;
    if ((bits & STATUS_RELOC) && (bits & STATUS_MSB)) {
      shown = 'R';
      ++msb;
    } else if ((bits & STATUS_RELOC) && (bits & STATUS_ZP)) {
      shown = 'Z';
      ++zp;
    } else if (bits & STATUS_RELOC) {
      shown = 'e';  // relocated, yet never seen as part of an address: left as it is
    } else if (bits & STATUS_STATIC) {
      shown = '=';
      ++fixed;
    } else if (machine.read_map[i] || machine.written_map[i]) {
      shown = '?';
      ++undetermined;
    } else {
      shown = '.';
      ++unused;
    }
    std::putchar(shown);
  }
  std::printf("\n");
  std::printf("MSB relocations       (R): %d\n", msb);
  std::printf("Zero-page relocations (Z): %d\n", zp);
  std::printf("Static bytes          (=): %d\n", fixed);
  std::printf("Status undetermined   (?): %d\n", undetermined);
  std::printf("Unused bytes          (.): %d\n", unused);
}

}  // namespace solver
