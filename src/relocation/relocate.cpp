// The library entry: options into settings, one session per call.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "relocation/option_check.h"
#include "relocation/output_kind.h"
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
  s.nmi_calls = options.nmi_calls;
  s.nmi_cycles = options.nmi_cycles;
  if (options.threads > 0) s.threads = options.threads;
  s.player_check_seconds = options.player_check;
  s.player_check_threads = options.player_check_threads;
  s.memory_limit = options.memory_limit;
  s.player_engine_exact = options.player_engine_exact;
  return s;
}

// Header values and ranges exist once the steps that fix them have run: data_offset is
// never 0 after an accepted header, and reloc_end's low byte is $ff once it is fixed.
Placement placement_of(const relocation::Session& session) {
  Placement p;
  const relocation::SidInfo& info = session.sid_info;
  p.header_read = info.data_offset != 0;
  if (!p.header_read) return p;
  p.subtunes = info.songs;
  p.range_fixed = session.reloc_end != 0;
  if (p.range_fixed) {
    const uint16_t delta = session.reloc_delta;
    p.source_first = session.reloc_start;
    p.source_last = session.reloc_end;
    p.dest_first = static_cast<uint16_t>(session.reloc_start + delta);
    p.dest_last = p.dest_first + (session.reloc_end - session.reloc_start);
    p.init = session.page_move()(info.init_address);
    p.play = session.page_move()(info.play_address);
  }
  p.zp_assigned = session.zp_assigned;
  if (p.zp_assigned) {
    for (int a = 2; a < 256; ++a) {
      if (!session.zp_written[static_cast<size_t>(a)]) continue;
      p.zp_old.push_back(static_cast<uint8_t>(a));
      p.zp_new.push_back(static_cast<uint8_t>(a + session.zp_map[static_cast<size_t>(a)].disp));
    }
  }
  return p;
}

// A relocation that ends before its session exists: a refused option, or no memory for
// the session itself.
Result ended_early(std::FILE* report_stream, const std::function<int(base::Reporter&)>& say) {
  base::Reporter report(report_stream);
  Result result;
  result.status = say(report);
  result.diagnostics = report.take_records();
  result.report = report.take_text();
  return result;
}

}  // namespace

Result relocate(std::span<const uint8_t> input, const Options& options, std::FILE* report_stream) {
  if (const std::optional<std::string> problem = relocation::validate(options))
    return ended_early(report_stream, [&](base::Reporter& report) {
      report.as(base::Kind::stop, "bad_option").print("Fatal Error: %s\n", problem->c_str());
      return base::EXIT_BAD_OPTION;
    });
  base::Control control;
  control.progress = options.progress;
  control.stop = options.stop;
  base::Settings settings = settings_of(options);
  settings.control = &control;
  std::unique_ptr<relocation::Session> session;
  try {
    // A session holds two 64 kB machines with their lists: too large for a thread's stack.
    session = std::make_unique<relocation::Session>(settings, input, report_stream);
    Result result;
    result.status = relocation::run_session(*session);
    result.diagnostics = session->report.take_records();
    result.report = session->report.take_text();
    if (!session->output.empty())
      result.output = relocation::output_bytes(options.output_kind, session->output);
    result.placement = placement_of(*session);
    return result;
  } catch (...) {
    const std::exception_ptr thrown = std::current_exception();
    if (session == nullptr)
      return ended_early(report_stream,
                         [&](base::Reporter& report) { return relocation::stop_for_exception(report, thrown); });
    // The report so far stays, with the line that says why it ends there.
    Result result;
    result.status = relocation::stop_for_exception(session->report, thrown);
    result.diagnostics = session->report.take_records();
    result.report = session->report.take_text();
    return result;
  }
}

Result relocate(std::span<const uint8_t> input, const Options& options) {
  return relocate(input, options, nullptr);
}

}  // namespace tunemover
