// Tunes without a play address: the machine state a C64 leaves for their init (the
// interrupt vectors, $01, the CIA timers), and the interrupt handlers each frame calls.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/settings.h"
#include "emulator/machine.h"
#include "relocation/sidfile.h"

namespace relocation {

struct Session;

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
// is the stand-in, banked in by the C64 model as $01 says.)
void refuse_rom_reads(Session& session);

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

// CIA 2's NMI sources as its mask register shows them: the last write to $dd0d, when it
// set bits (bit 7), enabled timer A (bit 0) and timer B (bit 1); a write that clears bits
// leaves none enabled.
constexpr uint8_t cia2_nmi_mask(const emu::Machine& machine) {
  const uint8_t last = machine.contents[0xdd0d];
  return (last & 0x80) ? last & 0x03 : 0;
}

// Timer A of CIA 2 runs ($dd0e bit 0); timer B runs ($dd0f bit 0) and counts cycles
// (input bits 5-6 clear) or timer A's underflows (bit 6 set; with bit 5 set it also waits
// for the CNT pin, which nothing drives on a C64: not told apart).
constexpr bool cia2_a_running(const emu::Machine& machine) { return machine.contents[0xdd0e] & 0x01; }
constexpr bool cia2_b_running(const emu::Machine& machine) {
  const uint8_t control = machine.contents[0xdd0f];
  return (control & 0x01) && (control & 0x60) != 0x20;
}

// Timer `bit` of CIA 2 (0 for A, 1 for B) runs with its NMI enabled.
constexpr bool nmi_timer_on(const emu::Machine& machine, int bit) {
  const bool running = bit == 0 ? cia2_a_running(machine) : cia2_b_running(machine);
  return ((cia2_nmi_mask(machine) >> bit) & 1) && running;
}

// NMIs come while a timer of CIA 2 runs with its NMI enabled and the active NMI vector
// holds a handler of the tune's.
constexpr bool nmi_on(const emu::Machine& machine) {
  return (nmi_timer_on(machine, 0) || nmi_timer_on(machine, 1)) &&
         tune_handler(peek_vector(machine, active_nmi_vector(machine)));
}

// Reads `vector` as the interrupt does, flagging it, and returns the handler's address;
// the second form also tracks it as an address use while the session's analysis is alive.
uint16_t read_vector(emu::Machine& machine, uint16_t vector);
uint16_t read_vector(Session& session, emu::Machine& machine, uint16_t vector);

// The raster line the interrupt is set to fire at: $d012, with bit 8 from $d011 bit 7.
constexpr unsigned raster_compare(const emu::Machine& machine) {
  return (machine.contents[0xd011] & 0x80u) << 1 | machine.contents[0xd012];
}
constexpr bool raster_enabled(const emu::Machine& machine) { return machine.contents[0xd01a] & 0x01; }

// Registers as an interrupt starts the handler: like a routine call, with I set.
constexpr emu::Registers interrupt_registers(uint16_t handler) {
  emu::Registers regs = emu::call_registers(handler, 0);
  regs.p = 0x04;
  return regs;
}

// Cycles of one frame: 312 lines of 63 on PAL, 263 of 65 on NTSC.
constexpr uint64_t frame_cycles(const SidInfo& info) { return info.ntsc ? 263 * 65 : 312 * 63; }

// CIA 1's timer A runs ($dc0e bit 0); its latch is what the tune stored in $dc04/$dc05.
constexpr bool timer_a_running(const emu::Machine& machine) { return machine.contents[0xdc0e] & 0x01; }

// How many of the underflows of a timer that has counted down from `latch` since the
// first frame fall into frame `frame`: the frames' shares, so that 60 Hz on PAL gives
// one in most frames and two in every fifth or so.
constexpr uint64_t frame_share(uint64_t per_frame, uint64_t latch, int frame) {
  const auto f = static_cast<uint64_t>(frame);
  return ((f + 1) * per_frame) / latch - (f * per_frame) / latch;
}

// CIA 1's timer A: the handler calls of frame `frame` while it runs from its latch in
// $dc04/$dc05 (one for a latch of 0).
constexpr int timer_calls(const emu::Machine& machine, const SidInfo& info, int frame) {
  const uint64_t latch = machine.contents[0xdc04] | machine.contents[0xdc05] << 8;
  if (latch == 0) return 1;
  return static_cast<int>(frame_share(frame_cycles(info), latch, frame));
}

// CIA 2's NMIs of frame `frame`, by timer, from the latches in $dd04/$dd05 and
// $dd06/$dd07 (a latch of 0 taken as 1); timer B counting timer A's underflows has
// A's underflows for its ticks. Only timers that run with their NMI enabled count.
struct NmiCounts {
  uint64_t a, b;
};
constexpr NmiCounts nmi_counts(const emu::Machine& machine, const SidInfo& info, int frame) {
  const auto latch = [&](uint16_t low) {
    return std::max<uint64_t>(machine.contents[low] | machine.contents[low + 1u] << 8, 1);
  };
  NmiCounts counts{nmi_timer_on(machine, 0) ? frame_share(frame_cycles(info), latch(0xdd04), frame) : 0, 0};
  if (!nmi_timer_on(machine, 1)) return counts;
  if (machine.contents[0xdd0f] & 0x40) {
    // Ticks from A: A's underflows up to each frame's end, then B's share of those.
    const auto f = static_cast<uint64_t>(frame);
    const uint64_t ticks_before = f * frame_cycles(info) / latch(0xdd04);
    const uint64_t ticks_after = (f + 1) * frame_cycles(info) / latch(0xdd04);
    counts.b = ticks_after / latch(0xdd06) - ticks_before / latch(0xdd06);
  } else {
    counts.b = frame_share(frame_cycles(info), latch(0xdd06), frame);
  }
  return counts;
}

// The sources of an IRQ.
enum class IrqSource : uint8_t { raster, timer };

// The IRQs of frame `frame`. With the raster interrupt on ($d01a bit 0), or with no
// timer running: the handler in the active vector, and again while the raster interrupt
// is on and the handler set it to a later line of the same frame (a chain of handlers
// down the screen); these count as raster interrupts. Else one call per underflow of
// CIA 1's timer A in this frame. `call(source)` reads the vector and runs one handler,
// and returns whether it ended normally; the frame stops at the first that did not, and
// at a vector that no longer holds a handler.
template <class Call>
bool irq_frame(emu::Machine& machine, const SidInfo& info, int frame, Call&& call) {
  if (!tune_handler(peek_vector(machine, active_irq_vector(machine)))) return true;
  if (!raster_enabled(machine) && timer_a_running(machine)) {
    for (int n = timer_calls(machine, info, frame); n > 0; --n)
      if (!tune_handler(peek_vector(machine, active_irq_vector(machine))) || !call(IrqSource::timer))
        return false;
    return true;
  }
  unsigned line = raster_compare(machine);
  for (;;) {
    if (!call(IrqSource::raster)) return false;
    const unsigned next = raster_compare(machine);
    if (!raster_enabled(machine) || next <= line) return true;
    if (!tune_handler(peek_vector(machine, active_irq_vector(machine)))) return true;
    line = next;
  }
}

// The source that fires latches its flag, as the chips do: the raster's in $d019, CIA 1
// timer A's in $dc0d, CIA 2 timer `bit`'s in $dd0d (c64/memory.h moves and clears them).
inline void raise_irq(emu::Machine& machine, IrqSource source) {
  if (source == IrqSource::raster)
    machine.video.raster_latch |= 0x01;
  else
    machine.video.icr[0] |= 0x01;
}
inline void raise_nmi(emu::Machine& machine, int timer_bit) {
  machine.video.icr[1] |= static_cast<uint8_t>(1u << timer_bit);
}

// One frame of interrupts: the IRQs, then CIA 2's NMIs of the frame (timer A's, then
// timer B's), at most `--nmi-calls` of them, while they are on; each call's source has
// its flag latched.
// `run(vector, budget)` reads the vector, runs the handler and returns how it ended.
// Returns how the last call ended.
template <class Run>
emu::RunResult interrupt_frame(emu::Machine& machine, const SidInfo& info, const base::Settings& settings,
                               int frame, Run&& run) {
  emu::RunResult result = emu::RunResult::returned;
  const bool irqs = irq_frame(machine, info, frame, [&](IrqSource source) {
    raise_irq(machine, source);
    result = run(active_irq_vector(machine), settings.play_cycles);
    return result == emu::RunResult::returned;
  });
  if (!irqs) return result;
  const NmiCounts counts = nmi_counts(machine, info, frame);
  auto left = static_cast<uint64_t>(settings.nmi_calls);
  for (const int bit : {0, 1}) {
    const uint16_t control = bit == 0 ? 0xdd0e : 0xdd0f;
    for (uint64_t n = bit == 0 ? counts.a : counts.b; n > 0 && left > 0; --n, --left) {
      if (!nmi_timer_on(machine, bit) || !tune_handler(peek_vector(machine, active_nmi_vector(machine))))
        break;
      // A one-shot timer (control bit 3) stops at its underflow; the handler may start it again.
      if (machine.contents[control] & 0x08) machine.contents[control] &= 0xfe;
      raise_nmi(machine, bit);
      result = run(active_nmi_vector(machine), settings.nmi_cycles);
      if (result != emu::RunResult::returned) return result;
    }
  }
  return result;
}

// Runs one interrupt handler's `run()` on the C64 model as a run of its own: it starts
// with empty lists and leaves the main level's as they are, and the beam stays where the
// main level has it (the main level gets the frame's cycles, see frame_with_main_level).
template <class Run>
emu::RunResult as_handler(emu::Machine& machine, Run&& run) {
  const uint64_t cycle = machine.video.cycle;
  const emu::Machine::MainLevel kept = machine.main_level;
  machine.main_level.resume = false;
  const emu::RunResult result = run();
  machine.main_level = kept;
  machine.video.cycle = cycle;
  return result;
}

// An init that ends in a main loop (its budget ran out) leaves that loop as the main
// level, to go on with after each frame's interrupt calls from the beam's cycle now.
inline void start_main_level(emu::Machine& machine, const emu::Registers& regs) {
  emu::Machine::MainLevel& main = machine.main_level;
  main.regs = regs;
  main.until = machine.video.cycle;
  main.active = true;
}

// Runs `calls()` with the main level's stack kept: on a C64 the handlers push below it,
// here each starts on the empty stack, so the bytes the main level holds on its stack
// (and their lists) are put back afterwards. Nothing is flagged in the maps.
template <class Calls>
emu::RunResult keeping_main_stack(emu::Machine& machine, Calls&& calls) {
  if (!machine.main_level.active) return calls();
  const std::size_t first = 0x100u + machine.main_level.regs.s + 1u;
  std::array<uint8_t, 256> bytes{};
  std::array<emu::SourceList, 256> lists{};
  std::copy(machine.contents.begin() + first, machine.contents.begin() + 0x200, bytes.begin());
  std::copy(machine.sources.begin() + first, machine.sources.begin() + 0x200, lists.begin());
  const emu::RunResult result = calls();
  std::copy(bytes.begin(), bytes.begin() + (0x200 - first), machine.contents.begin() + first);
  for (std::size_t at = first; at < 0x200; ++at) emu::set_list(machine, static_cast<uint16_t>(at), lists[at - first]);
  return result;
}

// One frame of a tune without a play address: its interrupt calls (interrupt_frame, `run`
// as there), then, when init left a main level, that level goes on for one frame's
// cycles, to the beam's cycle one frame after where its last share ended; the handlers'
// cycles are not taken off it. `resume(budget)` runs it from machine.main_level.regs with
// I/O and leaves its registers there. A main level that returns is over: the system's
// idle loop, which does nothing, goes on in its place. Returns how the last run ended, a
// main level that used up its share counting as ended normally.
template <class Run, class Resume>
emu::RunResult frame_with_main_level(emu::Machine& machine, const SidInfo& info, const base::Settings& settings,
                                     int frame, Run&& run, Resume&& resume) {
  emu::RunResult result =
      keeping_main_stack(machine, [&] { return interrupt_frame(machine, info, settings, frame, run); });
  emu::Machine::MainLevel& main = machine.main_level;
  if (result != emu::RunResult::returned || !main.active) return result;
  main.until += frame_cycles(info);
  if (main.until <= machine.video.cycle) return result;
  main.resume = true;
  result = resume(static_cast<int>(main.until - machine.video.cycle));
  if (result == emu::RunResult::returned) main.active = false;
  return result == emu::RunResult::cycles ? emu::RunResult::returned : result;
}

}  // namespace relocation
