// The program map: one character per program byte, 64 to a line labelled with the old
// and the new address, and the counters below it. Lines start at multiples of 64, so
// the first and last line may show blanks for addresses outside the program.
#include "emulator/machine.h"
#include "solver/solver.h"

namespace solver {

void print_program_map(base::Reporter& report, const tracking::Facts& facts,
                       const emu::Machine& machine, uint16_t delta) {
  using namespace tracking;
  const uint16_t prog_base = facts.prog_base;
  const uint16_t progsize = facts.progsize;
  int msb = 0;
  int zp = 0;
  int fixed = 0;
  int undetermined = 0;
  int unused = 0;
  report.as(base::Kind::detail, "program_map").print("Program map:");
  const uint32_t start = static_cast<uint16_t>(prog_base + 2);
  const uint32_t end = start + progsize;
  const uint32_t last = ((end - 1) | 63u);
  for (uint32_t i = start & ~63u; progsize != 0 && i <= last && i <= 0xffff; ++i) {
    if (i % 64 == 0) {
      report.print("\n");
      report.as(base::Kind::detail, "program_map_row", static_cast<int>(i))
          .print("%04x, %04x:  ", static_cast<unsigned>(i), static_cast<unsigned>((i + delta) & 0xffff));
    }
    if (i < start || i >= end) {
      report.put(' ');
      continue;
    }
    const uint8_t bits = facts.status_table[i - start + 2].status_bits;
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
    report.put(shown);
  }
  report.print("\n");
  report.as(base::Kind::detail, "map_count").print("MSB relocations       (R): %d\n", msb);
  report.as(base::Kind::detail, "map_count").print("Zero-page relocations (Z): %d\n", zp);
  report.as(base::Kind::detail, "map_count").print("Static bytes          (=): %d\n", fixed);
  report.as(base::Kind::detail, "map_count").print("Status undetermined   (?): %d\n", undetermined);
  report.as(base::Kind::detail, "map_count").print("Unused bytes          (.): %d\n", unused);
}

}  // namespace solver
