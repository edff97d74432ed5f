// Which cells of a few watched pages a tune reads before it has written them in some
// subtune. A cell like that holds, on a real machine, whatever was there before the tune
// ran, so moving it changes what the tune reads. The watch works outside the run loop:
// the maps of the watched pages are set aside for the subtune, and after each call only
// the cells that call touched for the first time are looked at. Where a call both reads
// and first writes a cell, the call is replayed with that cell's start value changed,
// and the cell counts as read first when the outcome differs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/settings.h"
#include "emulator/machine.h"
#include "relocation/sidfile.h"

namespace relocation {

constexpr int MAX_WATCHED = 3;

struct FirstReads {
  // Watched pages; -1 marks an unused slot.
  std::array<int, MAX_WATCHED> pages{0, -1, -1};
  // The result, over every subtune watched so far.
  std::array<std::array<bool, 256>, MAX_WATCHED> read_first{};
  // Written by the tune at all.
  std::array<std::array<bool, 256>, MAX_WATCHED> written{};

  // Bookkeeping of the subtune being watched: the maps as they were before it, and as
  // they were after its previous call.
  int subtune = 0;
  int call = 0;  // 0 the init call, then the play calls
  std::array<std::array<uint8_t, 256>, MAX_WATCHED> saved_read{}, saved_written{};
  std::array<std::array<uint8_t, 256>, MAX_WATCHED> seen_read{}, seen_written{};
  struct Unsure {
    int subtune, call, slot;
    std::vector<uint8_t> cells;
  };
  std::vector<Unsure> unsure;
};

// Around one subtune on `machine`: its maps of the watched pages start empty, and what
// they held before is merged back at the end.
void begin_subtune(FirstReads& watch, emu::Machine& machine, int subtune);
void end_subtune(FirstReads& watch, emu::Machine& machine);
// After each routine call of the subtune.
void after_call(FirstReads& watch, const emu::Machine& machine);
// Settles the cells that a call both read and first wrote, by plain replays of the
// input tune on a machine of their own.
void settle_unsure(FirstReads& watch, const base::Settings& settings, const Tune& tune);

// A watch of its own over plain runs of every subtune: for the pages `pages`.
FirstReads watch_plain_runs(const base::Settings& settings, const Tune& tune,
                            const std::array<int, MAX_WATCHED>& pages);

// True when some cell of watched slot `slot` is read before it is written.
bool any_read_first(const FirstReads& watch, int slot);
bool any_written(const FirstReads& watch, int slot);

}  // namespace relocation
