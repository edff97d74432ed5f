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
  return address >= 0xe000 && machine.banks.page[address >> 12] == KERNAL;
}

struct Memory {
  static constexpr bool io = true;

  // At the start of a run: the banks as $01 stands (set up without a store, perhaps).
  static void enter(emu::Machine& machine) {
    set_banks(machine);
    machine.video.flags_read_cycle = UINT64_MAX;
  }

  static bool rom_code(const emu::Machine& machine, uint16_t address) { return rom_at(machine, address); }

  // Below $d000 every bank is RAM: code and data there, where a tune's are nearly always,
  // cost one comparison more than in flat memory.
  [[gnu::always_inline]] static uint8_t code(const emu::Machine& machine, uint16_t address) {
    if (address < 0xd000) [[likely]] return machine.contents[address];
    const uint8_t bank = machine.banks.page[address >> 12];
    if (bank == RAM || bank == IO) return machine.contents[address];
    if (bank == KERNAL) return machine.banks.kernal[address - 0xe000u];
    return machine.banks.under_io[address & 0x0fffu];
  }

  // The slow paths take the clock's cycle, not the processor: the run keeps its state in
  // registers only while nothing out of line holds its address.
  template <class Cpu>
  [[gnu::always_inline]] static uint8_t read(const Cpu& cpu, uint16_t address) {
    emu::Machine& m = cpu.m;
    if (address < 0xd000) [[likely]] return m.contents[address];
    const uint8_t bank = m.banks.page[address >> 12];
    if (bank == RAM) return m.contents[address];
    return read_banked(m, address, bank, cpu.io_cycle());
  }

  template <class Cpu>
  [[gnu::always_inline]] static void write(Cpu& cpu, uint16_t address, uint8_t value) {
    emu::Machine& m = cpu.m;
    if (address < 0xd000) [[likely]] {
      m.contents[address] = value;
      if (address < 2) [[unlikely]] set_banks(m);
      return;
    }
    const uint8_t bank = m.banks.page[address >> 12];
    if (bank <= KERNAL) {  // a write to ROM reaches the RAM beneath
      m.contents[address] = value;
      return;
    }
    write_banked(m, address, value, bank, cpu.io_cycle());
  }

  [[gnu::noinline]] static uint8_t read_banked(emu::Machine& m, uint16_t address, uint8_t bank, uint64_t cycle) {
    if (bank == KERNAL) return m.banks.kernal[address - 0xe000u];
    if (bank == UNDER_IO) return m.banks.under_io[address & 0x0fffu];
    if (address - 0xd011u < 2u) return raster_register(m, address, cycle);
    if ((address & 0xfefc) == 0xdc04) return timer_register(m, address, cycle);
    if (address == 0xd019) return raster_flags(m, cycle);
    if ((address & 0xfeff) == 0xdc0d) return read_icr(m, address >> 8 & 1u, cycle);
    return m.contents[address];
  }

  [[gnu::noinline]] static void write_banked(emu::Machine& m, uint16_t address, uint8_t value, uint8_t bank,
                                             uint64_t cycle) {
    if (bank == UNDER_IO) {
      m.banks.under_io[address & 0x0fffu] = value;
      return;
    }
    if (bank == IO) {
      // What happened before the write happened under the old settings.
      if (address - 0xd011u < 2u || address == 0xd019) catch_up_raster(m, cycle);
      if ((address & 0xfefe) == 0xdc0e || (address & 0xfefc) == 0xdc04 || (address & 0xfeff) == 0xdc0d)
        catch_up_icr(m, address >> 8 & 1u, cycle);
      if ((address & 0xfefe) == 0xdc0e) timer_control(m, address, value, cycle);
      if (address == 0xd019) acknowledge_raster(m, value, cycle);
      if ((address & 0xfeff) == 0xdc0d) set_icr_mask(m, address >> 8 & 1u, value);
    }
    m.contents[address] = value;
  }

  // How many of the cycles `first + n * period` (n >= 0) lie in (after, upto].
  static uint64_t events_between(uint64_t after, uint64_t upto, uint64_t first, uint64_t period) {
    const auto reached = [&](uint64_t t) { return t < first ? 0 : (t - first) / period + 1; };
    return upto <= after ? 0 : reached(upto) - reached(after);
  }
  // The raster latch ($d019 bit 0) is set when the beam starts the compare line ($d012,
  // with bit 8 from $d011 bit 7, as the tune wrote them), whether or not the interrupt
  // is enabled.
  static void catch_up_raster(emu::Machine& m, uint64_t cycle) {
    emu::Machine::Video& video = m.video;
    if (cycle <= video.raster_seen) return;
    const unsigned compare = (m.contents[0xd011] & 0x80u) << 1 | m.contents[0xd012];
    if (video.line_cycles != 0 && compare < video.lines &&
        events_between(video.raster_seen, cycle, uint64_t{compare} * video.line_cycles,
                       uint64_t{video.lines} * video.line_cycles) != 0)
      video.raster_latch |= 0x01;
    video.raster_seen = cycle;
  }
  // $d019: the latched sources, bit 7 when an enabled one ($d01a) is among them; the
  // unused bits 4-6 read as set.
  static uint8_t raster_flags(emu::Machine& m, uint64_t cycle) {
    catch_up_raster(m, cycle);
    const uint8_t latch = m.video.raster_latch;
    const auto value = static_cast<uint8_t>(0x70 | latch | ((latch & m.contents[0xd01a] & 0x0f) ? 0x80 : 0));
    m.video.flags_read = value;
    m.video.flags_read_cycle = cycle;
    return value;
  }
  // Writing 1s clears those sources. A read-modify-write in the same instruction writes
  // the value it read first, as the chip sees it, so INC/ASL $d019 acknowledge too.
  static void acknowledge_raster(emu::Machine& m, uint8_t value, uint64_t cycle) {
    emu::Machine::Video& video = m.video;
    const uint8_t cleared = value | (video.flags_read_cycle == cycle ? video.flags_read : 0);
    video.raster_latch &= static_cast<uint8_t>(~cleared & 0x0f);
  }
  // The cycles between underflows of timer `b` (0 A, 1 B) of CIA `chip` (0 or 1), 0 when
  // it is stopped or counts the CNT pin, which nothing drives; timer B counting A's
  // underflows has those for its ticks. Its underflows fall at timer_loaded + n * period.
  static uint64_t timer_period(const emu::Machine& m, unsigned chip, unsigned b) {
    const unsigned base = 0xdc00u + chip * 0x100u;
    const uint8_t control = m.contents[base + 0x0eu + b];
    if (!(control & 0x01)) return 0;
    const auto latch = [&](unsigned t) {
      return uint64_t{m.contents[base + 4 + 2 * t]} + (uint64_t{m.contents[base + 5 + 2 * t]} << 8) + 1;
    };
    if (b == 0) return (control & 0x20) ? 0 : latch(0);
    if ((control & 0x60) == 0) return latch(1);
    if ((control & 0x60) != 0x40 || !(m.contents[base + 0x0eu] & 0x01)) return 0;
    return latch(0) * latch(1);
  }
  // A CIA's ICR latches an underflow of each running timer (at the cycles its counter
  // goes round, timer_register), whether or not its interrupt is enabled.
  static void catch_up_icr(emu::Machine& m, unsigned chip, uint64_t cycle) {
    emu::Machine::Video& video = m.video;
    if (cycle <= video.icr_seen[chip]) return;
    for (unsigned b = 0; b < 2; ++b) {
      const uint64_t period = timer_period(m, chip, b);
      if (period == 0) continue;
      const uint64_t loaded = video.timer_loaded[chip * 2 + b];
      if (events_between(video.icr_seen[chip], cycle, loaded + period, period) == 0) continue;
      video.icr[chip] |= static_cast<uint8_t>(1u << b);
      // A one-shot timer (control bit 3) stops at its underflow.
      uint8_t& control = m.contents[0xdc0eu + chip * 0x100u + b];
      if (control & 0x08) control &= 0xfe;
    }
    video.icr_seen[chip] = cycle;
  }
  // $dc0d/$dd0d read: the latched underflows, bit 7 when an enabled one is among them;
  // the read clears them.
  static uint8_t read_icr(emu::Machine& m, unsigned chip, uint64_t cycle) {
    catch_up_icr(m, chip, cycle);
    emu::Machine::Video& video = m.video;
    const uint8_t latch = video.icr[chip];
    video.icr[chip] = 0;
    return static_cast<uint8_t>(latch | ((latch & video.icr_mask[chip]) ? 0x80 : 0));
  }
  // $dc0d/$dd0d written: bit 7 set sets the mask bits written as 1, clear clears them.
  static void set_icr_mask(emu::Machine& m, unsigned chip, uint8_t value) {
    uint8_t& mask = m.video.icr_mask[chip];
    mask = static_cast<uint8_t>((value & 0x80) ? (mask | (value & 0x1f)) : (mask & ~value & 0x1f));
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
