// Process state back to start-up. The settings' defaults are taken from the settings
// themselves before anything can change them (they are constant-initialised, so this
// copy, made during dynamic initialisation, sees the defaults), which keeps this file
// from carrying a second list of default values.
#include "driver/reset.h"

#include "driver/report.h"
#include "driver/settings.h"
#include "driver/sidfile.h"
#include "driver/zp_assign.h"
#include "emulator/machine.h"
#include "solver/solver.h"
#include "tracking/reloc.h"

namespace driver {

namespace {

struct Settings {
  int dest_page, zp_first, zp_last, zp_reloc_enabled, src_first_page, src_last_page;
  int tolerance, strict, force, undocumented, verbosity, quiet;
  int frames, nmi_calls, init_cycles, play_cycles, nmi_cycles;
};

const Settings start_settings = {dest_page,  zp_first,    zp_last,     zp_reloc_enabled,
                                 src_first_page, src_last_page, tolerance, strict,
                                 force,      undocumented, verbosity,  quiet,
                                 frames,     nmi_calls,   init_cycles, play_cycles,
                                 nmi_cycles};

void restore_settings() {
  const Settings& s = start_settings;
  dest_page = s.dest_page;
  zp_first = s.zp_first;
  zp_last = s.zp_last;
  zp_reloc_enabled = s.zp_reloc_enabled;
  src_first_page = s.src_first_page;
  src_last_page = s.src_last_page;
  tolerance = s.tolerance;
  strict = s.strict;
  force = s.force;
  undocumented = s.undocumented;
  verbosity = s.verbosity;
  quiet = s.quiet;
  frames = s.frames;
  nmi_calls = s.nmi_calls;
  init_cycles = s.init_cycles;
  play_cycles = s.play_cycles;
  nmi_cycles = s.nmi_cycles;
}

void clear_machine(emu::Machine& machine) {
  machine.contents.fill(0);
  machine.sources.fill(nullptr);
  machine.read_map.fill(0);
  machine.written_map.fill(0);
}

}  // namespace

void reset_process_state() {
  // Quiet while releasing: the arena counts are printed only at -vvv.
  verbosity = 0;
  // The constraints first: they release the watchers lists through the status table.
  solver::constraints_free();
  solver::status_table_free();
  tracking::arenas_free();
  solver::progsize = 0;
  solver::prog_base = 0;
  solver::analysis_memory_limit = solver::ANALYSIS_MEMORY_CEILING;

  tracking::analysing = 0;
  tracking::reloc_start = 0;
  tracking::reloc_end = 0;
  tracking::reloc_delta = 0;
  clear_machine(emu::machine_a);
  clear_machine(emu::machine_b);
  emu::last_stop_pc = 0;
  emu::last_stop_opcode = 0;

  restore_settings();
  exit_status = 0;
  image.fill(0);
  image_len = 0;
  new_image.fill(0);
  sid_info = SidInfo{};
  zp_map = {};
}

}  // namespace driver
