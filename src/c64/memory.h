// The C64's memory as the run loop sees it in the runs that model the machine: the
// processor port's banks (RAM, the KERNAL ROM, the I/O area or the RAM beneath it), the
// VIC's raster registers and the CIAs' timers, on the one cycle clock of Machine::video.
// A memory policy of the run loop (emulator/cpu.h's RunConfig), beside the provenance
// one: the runs of a tune that needs no machine keep the flat memory and pay nothing.
//
// Where it parts from the chips, on purpose: the BASIC and character ROMs read as the RAM
// beneath (this tool has neither; a read of BASIC ROM the tune never wrote stops the
// relocation after the analysis), the I/O area's registers are those cells of `contents` (a SID register reads
// what was last written), and the timer model is the one described at timer_register.
#pragma once

#include <cstdint>

#include "emulator/machine.h"

namespace c64 {

// What a read of each 4 kB page sees (Machine::Banks::page).
enum Bank : uint8_t {
  RAM = 0,
  KERNAL = 1,    // $e000-$ffff: the KERNAL stand-in
  IO = 2,        // $d000-$dfff: the chips' registers
  UNDER_IO = 3,  // $d000-$dfff: the RAM beneath them
};

// Sets the banks from the processor port: the KERNAL while HIRAM (bit 1) is set, the I/O
// area while CHAREN (bit 2) is set and LORAM or HIRAM is (else RAM, the character ROM
// reading as RAM). A bit that $00 makes an input reads as set (the lines are pulled up),
// so a port never written banks everything in. A machine without the KERNAL's bytes
// keeps RAM there.
inline void set_banks(emu::Machine& machine) {
  const uint8_t direction = machine.contents[0];
  const uint8_t port = ((machine.contents[1] & direction) | ~direction) & 0x07;
  emu::Machine::Banks& banks = machine.banks;
  const Bank high = (port & 0x02) && banks.kernal ? KERNAL : RAM;
  banks.page[0xe] = banks.page[0xf] = high;
  banks.page[0xd] = (port & 0x04) && (port & 0x03) ? IO : UNDER_IO;
}

// Whether the processor fetches code at `address` from a ROM.
inline bool rom_at(const emu::Machine& machine, uint16_t address) {
  return machine.banks.page[address >> 12] == KERNAL;
}

struct Memory {
  static constexpr bool io = true;

  // At the start of a run: the banks as $01 stands (set up without a store, perhaps).
  static void enter(emu::Machine& machine) { set_banks(machine); }

  static bool rom_code(const emu::Machine& machine, uint16_t address) { return rom_at(machine, address); }

  [[gnu::always_inline]] static uint8_t code(const emu::Machine& machine, uint16_t address) {
    const uint8_t bank = machine.banks.page[address >> 12];
    if (bank == RAM || bank == IO) [[likely]] return machine.contents[address];
    if (bank == KERNAL) return machine.banks.kernal[address - 0xe000u];
    return machine.banks.under_io[address & 0x0fffu];
  }

  // The slow paths take the clock's cycle, not the processor: the run keeps its state in
  // registers only while nothing out of line holds its address.
  template <class Cpu>
  [[gnu::always_inline]] static uint8_t read(const Cpu& cpu, uint16_t address) {
    const emu::Machine& m = cpu.m;
    const uint8_t bank = m.banks.page[address >> 12];
    if (bank == RAM) [[likely]] return m.contents[address];
    return read_banked(m, address, bank, cpu.io_cycle());
  }

  template <class Cpu>
  [[gnu::always_inline]] static void write(Cpu& cpu, uint16_t address, uint8_t value) {
    emu::Machine& m = cpu.m;
    const uint8_t bank = m.banks.page[address >> 12];
    if (bank == RAM) [[likely]] {
      m.contents[address] = value;
      if (address < 2) [[unlikely]] set_banks(m);
      return;
    }
    write_banked(m, address, value, bank, cpu.io_cycle());
  }

  [[gnu::noinline]] static uint8_t read_banked(const emu::Machine& m, uint16_t address, uint8_t bank, uint64_t cycle) {
    if (bank == KERNAL) return m.banks.kernal[address - 0xe000u];
    if (bank == UNDER_IO) return m.banks.under_io[address & 0x0fffu];
    if (address - 0xd011u < 2u) return raster_register(m, address, cycle);
    if ((address & 0xfefc) == 0xdc04) return timer_register(m, address, cycle);
    return m.contents[address];
  }

  [[gnu::noinline]] static void write_banked(emu::Machine& m, uint16_t address, uint8_t value, uint8_t bank,
                                             uint64_t cycle) {
    if (bank == UNDER_IO) {
      m.banks.under_io[address & 0x0fffu] = value;
      return;
    }
    if (bank == IO && (address & 0xfefe) == 0xdc0e) timer_control(m, address, value, cycle);
    m.contents[address] = value;
  }

  // A running CIA timer's counter ($dc04-$dc07, $dd04-$dd07) counts down from its latch
  // to 0, once a cycle, and starts again from the latch: a main loop that waits for a
  // count goes on. The latch is what the tune wrote there; a stopped timer reads as its
  // latch. Timer B counts cycles here whatever its input, and a one-shot timer goes round
  // like a continuous one.
  static uint8_t timer_register(const emu::Machine& m, uint16_t address, uint64_t cycle) {
    const unsigned chip = address & 0xff00u;
    const unsigned b = address >> 1 & 1u;
    if (!(m.contents[chip | (0x0eu + b)] & 0x01)) return m.contents[address];
    const unsigned low = chip | (0x04u + 2 * b);
    const uint64_t latch = m.contents[low] | m.contents[low + 1] << 8;
    const uint64_t since = cycle - m.video.timer_loaded[(address >> 8 & 1u) * 2 + b];
    const auto count = static_cast<unsigned>(latch - since % (latch + 1));
    return static_cast<uint8_t>(address & 1 ? count >> 8 : count);
  }
  // A write to a timer's control register that forces a load (bit 4) or starts it
  // (bit 0 set where it was clear) loads the latch now.
  static void timer_control(emu::Machine& m, uint16_t address, uint8_t value, uint64_t cycle) {
    const uint8_t was = m.contents[address];
    if ((value & 0x10) || ((value & 0x01) && !(was & 0x01)))
      m.video.timer_loaded[(address >> 8 & 1u) * 2 + (address & 1u)] = cycle;
  }
  // $d012 and $d011 bit 7 read the line the beam has reached at the start of the
  // instruction; $d011's other bits (and the compare line in $d012) stay as written.
  static uint8_t raster_register(const emu::Machine& m, uint16_t address, uint64_t cycle) {
    const emu::Machine::Video& video = m.video;
    const unsigned line =
        video.line_cycles == 0 ? 0 : static_cast<unsigned>(cycle / video.line_cycles % video.lines);
    if (address == 0xd012) return static_cast<uint8_t>(line);
    return static_cast<uint8_t>((m.contents[0xd011] & 0x7f) | (line >> 1 & 0x80));
  }
};

// A plain run (no provenance) on the C64 model: the banks $01 selects, the raster and
// the timers on the clock, which the run moves on by the cycles it ran.
emu::RunResult run_plain(emu::Machine& machine, emu::Registers& regs, int budget, bool undocumented);

}  // namespace c64
