// Sessions for the relocation tests: one fresh relocation::Session per case, built from
// settings and the bytes of a PSID file, with its report kept as text. A session holds
// two machines of some 700 kB each, so it lives on the heap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/report.h"
#include "base/settings.h"
#include "relocation/pipeline.h"
#include "relocation/session.h"
#include "relocation/sidfile.h"

namespace relocation_test {

// Settings with a short play loop; the tests change what they need.
inline base::Settings quick_settings(int frames = 4) {
  base::Settings settings;
  settings.frames = frames;
  settings.player_check_seconds = 0;  // the C64 player has tests of its own
  return settings;
}

inline std::unique_ptr<relocation::Session> make_session(const base::Settings& settings,
                                                         const std::vector<uint8_t>& file) {
  return std::make_unique<relocation::Session>(settings, file);
}

// A session whose header has been read into sid_info, for the tests of single steps.
inline std::unique_ptr<relocation::Session> parsed_session(const base::Settings& settings,
                                                           const std::vector<uint8_t>& file) {
  auto session = make_session(settings, file);
  relocation::parse_sid_header(session->report, session->image, session->image_len, session->sid_info);
  return session;
}

struct SessionRun {
  int status;
  std::string report;
  std::vector<uint8_t> output;
};

// A whole relocation in a session of its own.
inline SessionRun run_whole(const base::Settings& settings, const std::vector<uint8_t>& file) {
  auto session = make_session(settings, file);
  const int status = relocation::run_session(*session);
  return {status, session->report.text(), session->output};
}

// The steps of run_session, but a stop is caught here with the session as the stop left
// it (the analysis still alive), so that a test can look at what remains. Returns the
// stop's status, or -1 when the relocation ran to the end.
inline int run_until_stop(relocation::Session& session) {
  try {
    relocation::parse_sid_header(session.report, session.image, session.image_len, session.sid_info);
    relocation::print_sid_summary(session.report, session.sid_info);
    relocation::run_pipeline(session);
  } catch (const base::Stop& stop) {
    return stop.status;
  }
  return -1;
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
