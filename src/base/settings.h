// The settings of one relocation, as the command line or a library caller gives them.
// A plain record: every layer above reads the fields it needs, nothing writes them
// once a relocation has started.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <stop_token>

#include "base/cores.h"
#include "tunemover/tunemover.h"

namespace base {

// What the caller of a relocation watches and may end it by: the progress callback,
// called one at a time whatever thread a step runs on, and the stop token.
struct Control {
  std::function<void(const tunemover::Progress&)> progress;
  std::stop_token stop;
  mutable std::mutex lock;

  void report(const tunemover::Progress& step) const {
    if (!progress) return;
    const std::lock_guard<std::mutex> hold(lock);
    progress(step);
  }
  bool cancelled() const { return stop.stop_requested(); }
};

struct Settings {
  int dest_page = 0x10;
  int zp_first = 0x80;
  int zp_last = 0xff;
  bool zp_reloc_enabled = true;
  int src_first_page = -1;  // -1: the range comes from the SID file
  int src_last_page = -1;
  int tolerance = 2;
  bool strict = false;
  bool force = false;
  bool undocumented = false;  // execute the stable undocumented opcodes
  int verbosity = 0;
  bool quiet = false;
  int frames = 100000;
  int nmi_calls = 200;  // NMI-handler calls per frame of a tune without a play address
  int init_cycles = 1000000;
  int play_cycles = 20000;
  int nmi_cycles = 1000;  // budget of one NMI-handler call
  // A tune whose play routine forms new sums on every call grows the provenance lists
  // and the constraint store without bound; past this many bytes the analysis stops.
  std::size_t memory_limit = std::size_t{1} << 30;
  // Subtunes verified side by side; a caller that relocates many tunes at once sets 1.
  int threads = usable_cores();
  // Seconds of every subtune that both versions play in the C64 player; 0: no check.
  // In a build without the player the check is not run, whatever this says.
  int player_check_seconds = 30;
  bool player_engine_exact = false;  // the command-line player's render instead of the cheap one
  int player_check_threads = 0;  // 0: one per core
  // The caller's progress callback and stop token; nullptr: none. Outlives the relocation.
  const Control* control = nullptr;
};

}  // namespace base
