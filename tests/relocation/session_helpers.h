// Sessions for the relocation tests: one fresh relocation::Session per case, built from
// settings, with the bytes of a PSID file read into a tune and its report kept as text.
// Two machines hold some 700 kB each, so they live on the heap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/report.h"
#include "base/settings.h"
#include "relocation/invoke.h"
#include "relocation/pipeline.h"
#include "relocation/session.h"
#include "relocation/sidfile.h"
#include "relocation/stages.h"

namespace relocation_test {

// Settings with a short play loop; the tests change what they need.
inline base::Settings quick_settings(int frames = 4) {
  base::Settings settings;
  settings.frames = frames;
  settings.player_check_seconds = 0;  // the C64 player has tests of its own
  return settings;
}

// A session with a tune read from `file` (its header validated; reads_chips stays false,
// as the case sets it), two machines and the calls of the run, for the tests of single
// steps.
struct Steps {
  Steps(const base::Settings& settings, const std::vector<uint8_t>& file)
      : session(settings), tune(relocation::load_tune(file)) {
    relocation::parse_sid_header(session.report, *tune.image, tune.length, tune.info);
  }
  relocation::Session session;
  relocation::Tune tune;
  relocation::Machines machines;
  relocation::Calls calls{session.settings, session.report, session.remedies, tune.info};
  // A relocated image for the steps after the rewrite, made by hand.
  base::Zeroed<relocation::Image> relocated = base::make_zeroed<relocation::Image>();
  emu::Machine& a() { return *machines.a; }
  emu::Machine& b() { return *machines.b; }
  const std::string& report() { return session.report.text(); }
};

inline std::unique_ptr<Steps> parsed_session(const base::Settings& settings, const std::vector<uint8_t>& file) {
  return std::make_unique<Steps>(settings, file);
}

struct SessionRun {
  int status;
  std::string report;
  std::vector<uint8_t> output;
};

// A whole relocation in a session of its own.
inline SessionRun run_whole(const base::Settings& settings, const std::vector<uint8_t>& file) {
  relocation::Session session(settings);
  relocation::Relocated relocated = relocation::run_session(session, file);
  return {relocated.status, session.report.text(), std::move(relocated.output)};
}

// The status of the stop that `step` ends with, or -1 when it returns.
template <class Step>
int stop_status_of(Step&& step) {
  try {
    step();
  } catch (const base::Stop& stop) {
    return stop.status;
  }
  return -1;
}

}  // namespace relocation_test
