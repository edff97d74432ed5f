// The library entry: options into settings, one session per call.
#include <memory>

#include "relocation/session.h"
#include "tunemover/tunemover.h"

namespace tunemover {

namespace {

base::Settings settings_of(const Options& options) {
  base::Settings s;
  s.dest_page = options.page;
  s.zp_first = options.zp_first;
  s.zp_last = options.zp_last;
  s.zp_reloc_enabled = !options.keep_zp;
  s.src_first_page = options.reloc_first;
  s.src_last_page = options.reloc_last;
  s.tolerance = options.tolerance;
  s.strict = options.strict;
  s.force = options.force;
  s.undocumented = options.undocumented;
  s.verbosity = options.verbosity;
  s.quiet = options.quiet;
  s.frames = options.frames;
  s.init_cycles = options.init_cycles;
  s.play_cycles = options.play_cycles;
  s.player_check_seconds = options.player_check;
  s.player_check_threads = options.player_check_threads;
  return s;
}

}  // namespace

Result relocate(std::span<const uint8_t> input, const Options& options, std::FILE* report_stream) {
  // A session holds two 64 kB machines with their lists: too large for a thread's stack.
  auto session = std::make_unique<relocation::Session>(settings_of(options), input, report_stream);
  Result result;
  result.status = relocation::run_session(*session);
  result.report = session->report.take_text();
  result.output = std::move(session->output);
  return result;
}

Result relocate(std::span<const uint8_t> input, const Options& options) {
  return relocate(input, options, nullptr);
}

}  // namespace tunemover
