// The system state at init and the vector read of an interrupt call.
#include "relocation/interrupts.h"

#include <array>

#include "base/status.h"
#include "c64/kernal_rom.h"
#include "relocation/player_memory.h"

namespace relocation {

namespace {

struct Cell {
  uint16_t address;
  uint8_t value;
};

// The system's entries this machine plants beside the IRQ exit: the keyboard scan a
// handler may call, which returns at once, and the NMI exit, which like the IRQ exit ends
// the call on a jump into it.
constexpr uint16_t KEYBOARD_SCAN = 0xea87;
constexpr uint16_t NMI_EXIT_FIRST = 0xfebc;
constexpr uint16_t NMI_EXIT_LAST = 0xfec1;

// The processor port: $00's output bits and $01 with BASIC, KERNAL and I/O banked in; the KERNAL's IRQ and NMI vectors; CIA 1's
// timer A running from its 60 Hz latch with its interrupt flagged, the other timers
// stopped at $ffff.
constexpr std::array<Cell, 20> SYSTEM_CELLS = {{
    {0x0000, 0x2f}, {0x0001, 0x37}, {0x0314, 0x31}, {0x0315, 0xea}, {0x0318, 0x47}, {0x0319, 0xfe},
    {0xdc04, 0x25}, {0xdc05, 0x40}, {0xdc06, 0xff}, {0xdc07, 0xff}, {0xdc0d, 0x81},
    {0xdc0e, 0x01}, {0xdc0f, 0x00}, {0xdd04, 0xff}, {0xdd05, 0xff}, {0xdd06, 0xff},
    {0xdd07, 0xff}, {0xdd0e, 0x00}, {0xdd0f, 0x00},
    {KEYBOARD_SCAN, 0x60},  // RTS
}};
constexpr uint16_t NTSC_LATCH = 0x4295;
constexpr uint16_t PAL_LATCH = 0x4025;

// The tune's own bytes win over the system's.
struct Loaded {
  emu::Machine& machine;
  unsigned first, end;
  void set(unsigned address, uint8_t value) const {
    if (address < first || address >= end) machine.contents[address] = value;
  }
};

}  // namespace

void set_system_environment(emu::Machine& machine, const SidInfo& info, uint16_t load_address) {
  set_player_memory(machine, info, load_address);
  const Loaded loaded{machine, load_address, unsigned{load_address} + info.progsize};
  emu::Machine::Video beam{};
  beam.lines = info.ntsc ? 263 : 312;
  beam.line_cycles = info.ntsc ? 65 : 63;
  if (!system_environment(info)) {
    // A tune with a play address that reads the raster or a timer sees the beam move and
    // CIA 1's timer A count from its 60 Hz latch, as the C64 player leaves them; the rest
    // of its memory stays zero.
    if (!c64_model(info)) return;
    const uint16_t latch = info.ntsc ? NTSC_LATCH : PAL_LATCH;
    loaded.set(0xdc04, static_cast<uint8_t>(latch));
    loaded.set(0xdc05, static_cast<uint8_t>(latch >> 8));
    loaded.set(0xdc0e, 0x01);
    machine.video = beam;
    return;
  }
  for (const Cell& cell : SYSTEM_CELLS) loaded.set(cell.address, cell.value);
  for (unsigned address = NMI_EXIT_FIRST; address <= NMI_EXIT_LAST; ++address) loaded.set(address, 0x68);  // PLA
  if (info.ntsc) {
    loaded.set(0xdc04, static_cast<uint8_t>(NTSC_LATCH));
    loaded.set(0xdc05, static_cast<uint8_t>(NTSC_LATCH >> 8));
  }
  c64::attach_kernal(machine);
  beam.icr_mask[0] = 0x01;  // the system's timer A interrupt, as $dc0d above says
  machine.video = beam;
}


void refuse_rom_reads(base::Reporter& report, const SidInfo& info, const emu::Machine& machine) {
  if (!system_environment(info)) return;
  const unsigned first_loaded = info.load_address;
  const unsigned end_loaded = first_loaded + info.progsize;
  // The KERNAL is the stand-in, which runs in the analysis as in the player; BASIC has
  // no stand-in.
  if ((machine.contents[1] & 0x03) != 0x03) return;
  for (unsigned address = 0xa000; address <= 0xbfff; ++address) {
    if (!machine.read_map[address] || machine.written_map[address] ||
        (address >= first_loaded && address < end_loaded))
      continue;
    report.fatal(base::EXIT_NO_PLAY, "reads_rom", "The tune reads the %s ROM at $%04x; this machine has no ROM.", "BASIC",
                         address);
  }
}

uint16_t read_vector(emu::Machine& machine, uint16_t vector) {
  const auto vector1 = static_cast<uint16_t>(vector + 1);
  machine.read_map[vector] = 1;
  machine.read_map[vector1] = 1;
  return static_cast<uint16_t>(machine.contents[vector1] << 8 | machine.contents[vector]);
}

}  // namespace relocation
