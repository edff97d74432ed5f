// Tunes without a play address: the machine state a C64 leaves for their init (the
// interrupt vectors, $01, the CIA timers), and the interrupt handlers each frame calls.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/report.h"
#include "base/settings.h"
#include "c64/interrupt_lines.h"
#include "emulator/machine.h"
#include "relocation/sidfile.h"

namespace relocation {

// Whether the tune's music runs from an interrupt handler it installs: it has no play
// address.
constexpr bool interrupt_driven(const SidInfo& info) { return info.play_address == 0; }
// Whether the tune's runs are on the C64 model (c64/memory.h): those of a tune that plays
// from its interrupts, and of one whose code reads the raster or a timer (SidInfo's
// reads_chips); the others run in flat memory.
constexpr bool c64_model(const SidInfo& info) { return interrupt_driven(info) || info.reads_chips; }
// Whether init gets the C64's machine state: RSID files and interrupt-driven tunes.
constexpr bool system_environment(const SidInfo& info) {
  return info.is_rsid != 0 || interrupt_driven(info);
}

// After the tune is loaded: memory as the C64 player leaves it (player_memory.h), and for
// a tune that gets the C64's machine state the cells of the system state that the
// tune's data leave free get their values at power-up. Nothing is flagged in the maps.
// `load_address` is where this machine holds the tune.
void set_system_environment(emu::Machine& machine, const SidInfo& info, uint16_t load_address);

// After the analysis of a tune that gets the C64's machine state: stops the relocation
// (status 11) when the tune read the BASIC ROM ($a000-$bfff) where it was banked in at
// the end, at cells it neither loaded nor wrote: this machine has no BASIC. (The KERNAL
// is the stand-in, banked in by the C64 model as $01 says.) `machine` is the analysis's.
void refuse_rom_reads(base::Reporter& report, const SidInfo& info, const emu::Machine& machine);

// The vector of the interrupt handler the tune made active: $0314 while the system ROM
// is banked in ($01 bit 1 set), else the processor's own at $fffe.
constexpr uint16_t active_irq_vector(const emu::Machine& machine) {
  return (machine.contents[1] & 0x02) ? 0x0314 : 0xfffe;
}

// The NMI's: $0318 while the system ROM is banked in, else $fffa.
constexpr uint16_t active_nmi_vector(const emu::Machine& machine) {
  return (machine.contents[1] & 0x02) ? 0x0318 : 0xfffa;
}

// The address a vector holds, looked at without flagging it.
constexpr uint16_t peek_vector(const emu::Machine& machine, uint16_t vector) {
  return static_cast<uint16_t>(machine.contents[static_cast<uint16_t>(vector + 1)] << 8 |
                               machine.contents[vector]);
}

// The system's own entry of the NMI, where $0318 points at power-up.
constexpr uint16_t SYSTEM_NMI_ENTRY = 0xfe47;

// Whether a vector holds a handler of the tune's: not empty, not in the system ROM's
// interrupt exit, where a jump ends the call at once, not the system's NMI entry.
constexpr bool tune_handler(uint16_t address) {
  return address != 0 && !(address >= emu::PLA_AREA_FIRST && address <= emu::PLA_AREA_LAST) &&
         address != SYSTEM_NMI_ENTRY;
}

// NMIs come while a timer of CIA 2 runs with its NMI enabled and the active NMI vector
// holds a handler of the tune's.
inline bool nmi_on(const emu::Machine& machine) {
  return c64::next_nmi(machine, machine.video.cycle) != c64::NEVER &&
         tune_handler(peek_vector(machine, active_nmi_vector(machine)));
}

// Reads `vector` as the interrupt does, flagging it, and returns the handler's address
// (tracking::read_vector_tracked also tracks it as an address use).
uint16_t read_vector(emu::Machine& machine, uint16_t vector);

// Registers as an interrupt starts the handler: like a routine call, with I set.
constexpr emu::Registers interrupt_registers(uint16_t handler) {
  emu::Registers regs = emu::call_registers(handler, 0);
  regs.p = 0x04;
  return regs;
}

// Cycles of one frame: 312 lines of 63 on PAL, 263 of 65 on NTSC.
constexpr uint64_t frame_cycles(const SidInfo& info) { return info.ntsc ? 263 * 65 : 312 * 63; }

// Runs `calls()` with the stack bytes above `s` (and their lists) kept: a handler here
// starts on the empty stack, where on a C64 it pushes below what the code it interrupted
// holds there, so those bytes are put back afterwards. Nothing is flagged in the maps.
template <class Calls>
emu::RunResult keeping_stack(emu::Machine& machine, uint8_t s, Calls&& calls) {
  if (s == 0xff) return calls();
  const std::size_t first = 0x100u + s + 1u;
  std::array<uint8_t, 256> bytes{};
  std::array<emu::SourceList, 256> lists{};
  std::copy(machine.contents.begin() + first, machine.contents.begin() + 0x200, bytes.begin());
  std::copy(machine.sources.begin() + first, machine.sources.begin() + 0x200, lists.begin());
  const emu::RunResult result = calls();
  std::copy(bytes.begin(), bytes.begin() + (0x200 - first), machine.contents.begin() + first);
  for (std::size_t at = first; at < 0x200; ++at) emu::set_list(machine, static_cast<uint16_t>(at), lists[at - first]);
  return result;
}

// Runs one interrupt handler's `run()` as a run of its own: it starts with empty lists
// and leaves those of the run it interrupted (kept in machine.main_level) as they are.
// The clock goes on by the handler's cycles.
template <class Run>
emu::RunResult as_handler(emu::Machine& machine, Run&& run) {
  const emu::Machine::MainLevel kept = machine.main_level;
  machine.main_level.resume = false;
  const emu::RunResult result = run();
  machine.main_level = kept;
  return result;
}

// An init that ends in a main loop (its budget ran out) leaves that loop as the main
// level, to go on with between the interrupts.
inline void start_main_level(emu::Machine& machine, const emu::Registers& regs) {
  emu::Machine::MainLevel& main = machine.main_level;
  main.regs = regs;
  main.active = true;
}

// The frames of a tune without a play address, on the one clock: each frame runs from
// the beam's cycle to one frame's cycles after the last frame's end
// (machine.main_level.until, at first where init ended). Between the interrupts the main
// level init left goes on (without one the system idles); the interrupts come in cycle
// order as c64/interrupt_lines.h has them: an NMI at once, whatever runs (an IRQ handler
// stops at its cycle and goes on, with its registers and lists, once the NMI's handler has
// returned), at most `--nmi-calls` of them a frame; an IRQ while it is pulled and I is
// clear (the main level's I: a run that clears it stops there; inside an IRQ handler
// others wait until it returns). Each handler runs on the clock, so the beam moves while
// it runs, and the time it takes is the main level's no more. An IRQ handler gets
// `--play-cycles`, and goes on up to `--init-cycles` (one that plays a whole sample holds
// the machine as long as it takes); an NMI handler gets `--nmi-cycles`.
// `Runs` as in drive.h. Returns how the last run ended: the frame stops at a handler that
// did not return, or a main level that ended at BRK or an illegal opcode; a main level
// that returns is over.
template <class Runs>
class ClockedFrame {
 public:
  ClockedFrame(emu::Machine& machine, const SidInfo& info, const base::Settings& settings, Runs& runs)
      : machine_(machine), settings_(settings), runs_(runs), end_(machine.main_level.until + frame_cycles(info)),
        nmis_left_(static_cast<uint64_t>(settings.nmi_calls)) {}

  emu::RunResult run() {
    emu::Machine::Video& video = machine_.video;
    emu::Machine::MainLevel& main = machine_.main_level;
    while (video.cycle < end_) {
      const uint64_t now = video.cycle;
      const uint64_t nmi_at = nmi_due();
      const bool irq_vector = tune_handler(peek_vector(machine_, active_irq_vector(machine_)));
      const bool irq_now = irq_vector && c64::irq_pulled(machine_, now);
      const bool masked = main.active && (main.regs.p & 0x04);
      if (nmi_at <= now) {
        if (const emu::RunResult result = nmi(main.active ? main.regs.s : 0xff); result != emu::RunResult::returned)
          return result;
        continue;
      }
      if (irq_now && !masked) {
        if (const emu::RunResult result = irq(); result != emu::RunResult::returned) return result;
        continue;
      }
      const uint64_t irq_at = irq_now ? now : irq_vector ? c64::next_irq(machine_, now) : c64::NEVER;
      const uint64_t until = std::min({end_, nmi_at, masked ? end_ : irq_at});
      if (!main.active) {
        video.cycle = until;
        continue;
      }
      // The main level, up to the next interrupt it lets in.
      video.irq_waiting = masked && irq_at != c64::NEVER;
      main.resume = true;
      const emu::RunResult result = runs_.run(machine_, main.regs, static_cast<int>(until - now), true);
      const bool let_in = masked && irq_at != c64::NEVER && !video.irq_waiting;
      video.irq_waiting = false;
      if (result == emu::RunResult::returned) {
        main.active = false;
      } else if (result != emu::RunResult::cycles) {
        return runs_.ended(result);
      }
      // A run stops short of its budget by less than an instruction: it waits there.
      if (!let_in && video.cycle < until) video.cycle = until;
    }
    machine_.main_level.until = end_;
    return emu::RunResult::returned;
  }

 private:
  // The cycle of the next NMI not yet taken; c64::NEVER when none can be taken.
  uint64_t nmi_due() const {
    if (nmis_left_ == 0 || !tune_handler(peek_vector(machine_, active_nmi_vector(machine_)))) return c64::NEVER;
    return c64::next_nmi(machine_, machine_.video.nmi_seen);
  }

  // The NMI due now, interrupting code whose stack reaches down to `s`. The edges
  // that came while it could not be taken are one. Its flag latches (a one-shot timer
  // stops there; the handler may start it again).
  emu::RunResult nmi(uint8_t s) {
    emu::Machine::Video& video = machine_.video;
    c64::Memory::catch_up_icr(machine_, 1, video.cycle);
    video.nmi_seen = video.cycle;
    --nmis_left_;
    return keeping_stack(machine_, s, [&] {
      return as_handler(machine_, [&] {
        emu::Registers regs = interrupt_registers(runs_.vector(machine_, active_nmi_vector(machine_)));
        return runs_.ended(runs_.run(machine_, regs, settings_.nmi_cycles, true));
      });
    });
  }

  // The IRQ handler in the active vector, with the NMIs that come while it runs.
  emu::RunResult irq() {
    const emu::Machine::MainLevel& main = machine_.main_level;
    return keeping_stack(machine_, main.active ? main.regs.s : 0xff, [&] {
      return as_handler(machine_, [&] {
        emu::Registers regs = interrupt_registers(runs_.vector(machine_, active_irq_vector(machine_)));
        int64_t budget = settings_.play_cycles;
        bool started = false, grown = false;
        for (;;) {
          emu::Machine::Video& video = machine_.video;
          const uint64_t start = video.cycle;
          const uint64_t nmi_at = nmi_due();
          const bool cut = nmi_at < start + static_cast<uint64_t>(budget);
          const int64_t slice = cut ? static_cast<int64_t>(std::max(nmi_at, start) - start) : budget;
          emu::RunResult ran = emu::RunResult::cycles;
          if (slice > 0) {
            machine_.main_level.resume = started;
            ran = runs_.run(machine_, regs, static_cast<int>(slice), true);
            started = true;
            budget -= static_cast<int64_t>(video.cycle - start);
          }
          if (ran != emu::RunResult::cycles) return runs_.ended(ran);
          if (cut) {
            video.cycle = std::max(video.cycle, nmi_at);
            if (const emu::RunResult result = nmi(regs.s); result != emu::RunResult::returned) return result;
            continue;
          }
          if (!grown && settings_.init_cycles > settings_.play_cycles) {
            grown = true;
            budget += settings_.init_cycles - settings_.play_cycles;
            continue;
          }
          return runs_.ended(ran);
        }
      });
    });
  }

  emu::Machine& machine_;
  const base::Settings& settings_;
  Runs& runs_;
  const uint64_t end_;
  uint64_t nmis_left_;
};

}  // namespace relocation
