// The watch over first reads: access maps set aside and merged back around each call,
// and the plain replays that settle a call which both read and first wrote a cell.
#include "relocation/first_reads.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/zeroed.h"
#include "c64/memory.h"
#include "relocation/drive.h"
#include "relocation/interrupts.h"
#include "relocation/invoke.h"

namespace relocation {

namespace {

size_t cell_at(int page, int cell) { return static_cast<size_t>(page * 256 + cell); }

// What a call leaves for the next: memory, and beside it the beam and the main level of
// a tune that plays from its interrupts.
struct MachineState {
  std::vector<uint8_t> contents;
  emu::Machine::Video video;
  emu::Machine::MainLevel main_level;
};

MachineState state_of(const emu::Machine& machine) {
  return {std::vector<uint8_t>(machine.contents.begin(), machine.contents.end()), machine.video,
          machine.main_level};
}

void set_state(emu::Machine& machine, const MachineState& state) {
  std::copy(state.contents.begin(), state.contents.end(), machine.contents.begin());
  machine.video = state.video;
  machine.main_level = state.main_level;
}

struct Outcome {
  MachineState state;
  emu::Registers regs;  // the main level's after a frame that has one
  emu::RunResult result;
};

// Call `call` of `subtune` (0 the init call) as the analysis makes it, without tracking;
// `regs` as the last run left them (the main level's after a frame that has one).
emu::RunResult run_call(const base::Settings& settings, const Tune& tune, emu::Machine& machine, int subtune,
                        int call, emu::Registers& regs) {
  struct PlainRuns {
    bool undocumented;
    emu::Registers& last;
    emu::RunResult run(emu::Machine& m, emu::Registers& r, int budget, bool model) {
      const emu::RunResult result = model ? c64::run_plain(m, r, budget, undocumented)
                                          : emu::run_plain(m, r, budget, undocumented);
      last = r;
      return result;
    }
    uint16_t vector(emu::Machine& m, uint16_t vector) { return read_vector(m, vector); }
    emu::RunResult ended(emu::RunResult result) { return result; }
  };
  const SidInfo& info = tune.info;
  return drive_call(machine, info, settings, Routines{info.init_address, info.play_address}, subtune, call,
                    PlainRuns{settings.undocumented, regs});
}

void load_input(const Tune& tune, emu::Machine& machine) {
  load_plain(machine, *tune.image, tune.info, tune.info.load_address);
}

Outcome run_from(const base::Settings& settings, const Tune& tune, emu::Machine& machine,
                 const MachineState& start, int subtune, int call) {
  set_state(machine, start);
  Outcome outcome;
  outcome.result = run_call(settings, tune, machine, subtune, call, outcome.regs);
  outcome.state = state_of(machine);
  return outcome;
}

// Whether the start values of `cells` mattered to a call: `a` ran from `start`, `b` from
// `changed`, which differs in those cells only. What the next call can see counts: memory
// outside the dead part of the stack, and the changed cells unless the call overwrote
// them alike or left each with its own start value (a player that saves a cell and
// restores it doesn't depend on what it held). The registers count only for a call that
// did not return, since every call starts them afresh, and for a main level, which goes
// on from them.
bool same(const Outcome& a, const Outcome& b, const std::vector<uint8_t>& start,
          const std::vector<uint8_t>& changed) {
  if (a.result != b.result) return false;
  const bool a_main = a.state.main_level.active;
  if (a_main != b.state.main_level.active) return false;
  if ((a.result != emu::RunResult::returned || a_main) &&
      (a.regs.a != b.regs.a || a.regs.x != b.regs.x || a.regs.y != b.regs.y || a.regs.s != b.regs.s ||
       a.regs.p != b.regs.p || a.regs.pc != b.regs.pc))
    return false;
  const size_t dead_stack_last = 0x0100 + std::min(a.regs.s, b.regs.s);
  const std::vector<uint8_t>& a_contents = a.state.contents;
  const std::vector<uint8_t>& b_contents = b.state.contents;
  const size_t size = a_contents.size();
  constexpr size_t BLOCK = 64;  // equal stretches are passed a block at a time
  for (size_t m = 0; m < size; ++m) {
    if (m % BLOCK == 0 && m + BLOCK <= size && std::memcmp(&a_contents[m], &b_contents[m], BLOCK) == 0) {
      m += BLOCK - 1;
      continue;
    }
    if (a_contents[m] == b_contents[m]) continue;
    if (m >= 0x0100 && m <= dead_stack_last) continue;
    const bool changed_cell = start[m] != changed[m];
    if (changed_cell && a_contents[m] == start[m] && b_contents[m] == changed[m]) continue;
    return false;
  }
  return true;
}

}  // namespace

void begin_subtune(FirstReads& watch, emu::Machine& machine, int subtune) {
  watch.subtune = subtune;
  watch.call = 0;
  for (int slot = 0; slot < MAX_WATCHED; ++slot) {
    const auto s = static_cast<size_t>(slot);
    const int page = watch.pages[s];
    if (page < 0) continue;
    auto read = machine.read_map.begin() + page * 256;
    auto written = machine.written_map.begin() + page * 256;
    std::copy(read, read + 256, watch.saved_read[s].begin());
    std::copy(written, written + 256, watch.saved_written[s].begin());
    std::fill(read, read + 256, uint8_t{0});
    std::fill(written, written + 256, uint8_t{0});
    watch.seen_read[s].fill(0);
    watch.seen_written[s].fill(0);
  }
}

void end_subtune(FirstReads& watch, emu::Machine& machine) {
  for (int slot = 0; slot < MAX_WATCHED; ++slot) {
    const auto s = static_cast<size_t>(slot);
    const int page = watch.pages[s];
    if (page < 0) continue;
    for (int cell = 0; cell < 256; ++cell) {
      const size_t at = cell_at(page, cell);
      const auto c = static_cast<size_t>(cell);
      if (machine.written_map[at]) watch.written[s][c] = true;
      machine.read_map[at] |= watch.saved_read[s][c];
      machine.written_map[at] |= watch.saved_written[s][c];
    }
  }
}

void after_call(FirstReads& watch, const emu::Machine& machine) {
  for (int slot = 0; slot < MAX_WATCHED; ++slot) {
    const auto s = static_cast<size_t>(slot);
    const int page = watch.pages[s];
    if (page < 0) continue;
    const uint8_t* read = machine.read_map.data() + page * 256;
    const uint8_t* written = machine.written_map.data() + page * 256;
    // Most calls touch nothing new.
    if (std::equal(read, read + 256, watch.seen_read[s].begin()) &&
        std::equal(written, written + 256, watch.seen_written[s].begin()))
      continue;
    std::vector<uint8_t> unsure;
    for (int cell = 0; cell < 256; ++cell) {
      const auto c = static_cast<size_t>(cell);
      const bool new_read = read[c] && !watch.seen_read[s][c];
      if (new_read && !watch.seen_written[s][c] && !watch.read_first[s][c]) {
        if (written[c])
          unsure.push_back(static_cast<uint8_t>(cell));
        else
          watch.read_first[s][c] = true;
      }
    }
    std::copy(read, read + 256, watch.seen_read[s].begin());
    std::copy(written, written + 256, watch.seen_written[s].begin());
    if (!unsure.empty()) watch.unsure.push_back({watch.subtune, watch.call, slot, std::move(unsure)});
  }
  // After the last call of --frames at its highest there is no next one to count.
  if (watch.call < INT_MAX) ++watch.call;
}

void settle_unsure(FirstReads& watch, const base::Settings& settings, const Tune& tune) {
  if (watch.unsure.empty()) return;
  auto machine = base::make_zeroed<emu::Machine>();
  MachineState start;
  int subtune = -1;
  int call = 0;  // the next call to make on `machine`
  for (const FirstReads::Unsure& u : watch.unsure) {
    if (u.subtune != subtune || u.call < call) {
      load_input(tune, *machine);
      subtune = u.subtune;
      call = 0;
    }
    emu::Registers regs{};
    for (; call < u.call; ++call) run_call(settings, tune, *machine, subtune, call, regs);
    start = state_of(*machine);
    const Outcome plain = run_from(settings, tune, *machine, start, subtune, call);
    // A changed start value that changes nothing was not read before the write.
    const auto changes_outcome = [&](const std::vector<uint8_t>& cells) {
      MachineState changed = start;
      for (uint8_t cell : cells)
        changed.contents[cell_at(watch.pages[static_cast<size_t>(u.slot)], cell)] ^= 0xff;
      return !same(plain, run_from(settings, tune, *machine, changed, subtune, call), start.contents,
                   changed.contents);
    };
    auto& read_first = watch.read_first[static_cast<size_t>(u.slot)];
    if (u.slot == 0) {
      for (uint8_t cell : u.cells)
        if (!read_first[cell] && changes_outcome({cell})) read_first[cell] = true;
    } else if (changes_outcome(u.cells)) {
      for (uint8_t cell : u.cells) read_first[cell] = true;
    }
    set_state(*machine, start);
  }
  watch.unsure.clear();
}

FirstReads watch_plain_runs(const base::Settings& settings, const Tune& tune,
                            const std::array<int, MAX_WATCHED>& pages) {
  FirstReads watch;
  watch.pages = pages;
  auto machine = base::make_zeroed<emu::Machine>();
  for (int subtune = 0; subtune < tune.info.songs; ++subtune) {
    load_input(tune, *machine);
    begin_subtune(watch, *machine, subtune);
    emu::Registers regs{};
    // Call 0 is init, then every frame's play call; the count stops at the last one, so
    // that --frames at its highest never steps past it.
    for (int call = 0;; ++call) {
      const emu::RunResult result = run_call(settings, tune, *machine, subtune, call, regs);
      after_call(watch, *machine);
      // The analysis goes on to the play calls after an init that stopped.
      if (call > 0 && result != emu::RunResult::returned) break;
      if (call >= settings.frames) break;
    }
    end_subtune(watch, *machine);
  }
  settle_unsure(watch, settings, tune);
  return watch;
}

bool any_read_first(const FirstReads& watch, int slot) {
  const auto& cells = watch.read_first[static_cast<size_t>(slot)];
  return std::find(cells.begin(), cells.end(), true) != cells.end();
}

bool any_written(const FirstReads& watch, int slot) {
  const auto& cells = watch.written[static_cast<size_t>(slot)];
  return std::find(cells.begin(), cells.end(), true) != cells.end();
}

}  // namespace relocation
