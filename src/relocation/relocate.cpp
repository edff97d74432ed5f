// The library entry: options into settings, one session per call, or with --auto one
// session per try: a failure whose hint or stop recorded a remedy is relocated again with
// it. A remedy is kept when its try ends otherwise than the one before (another status,
// or a budget that no longer runs out); one whose try ends the same way is dropped again,
// and the next is tried on what the kept try found. The report holds every try's lines, each after a "Retrying with" line;
// the status, output and placement are the last try's.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/status.h"
#include "relocation/option_check.h"
#include "relocation/output_kind.h"
#include "relocation/remedy.h"
#include "relocation/session.h"
#include "tunemover/tunemover.h"

namespace tunemover {

namespace {

base::Settings settings_of(const Options& options) {
  base::Settings s;
  s.dest_page = options.page;
  for (const PageRange& range : options.avoid)
    for (int p = range.first; p <= range.last && p <= 0xff; ++p)
      if (p >= 0) s.avoided_pages[static_cast<size_t>(p)] = true;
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

struct Try {
  std::unique_ptr<relocation::Session> session;
  relocation::Relocated relocated;
  int status() const { return relocated.status; }
};

Try run_try(const base::Settings& settings, std::span<const uint8_t> input, std::FILE* report_stream,
            const std::string& added) {
  Try t{std::make_unique<relocation::Session>(settings, report_stream), {}};
  t.session->remedies_added = added;
  try {
    t.relocated = relocation::run_session(*t.session, input);
  } catch (...) {
    // The report so far stays, with the line that says why it ends there.
    t.relocated.output.clear();
    t.relocated.status = relocation::stop_for_exception(t.session->report, std::current_exception());
  }
  return t;
}

// A try that failed: stopped with a low code, or wrote its output only because of -f.
bool failed(int status) { return (status & 15) != 0 || (status & base::EXIT_FORCED) != 0; }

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
  // Every try's records, and the lines between the tries; each try writes to the stream itself.
  base::Reporter report;
  std::string added;
  Try last;
  try {
    last = run_try(settings, input, report_stream, added);
  } catch (...) {
    const std::exception_ptr thrown = std::current_exception();
    return ended_early(report_stream,
                       [&](base::Reporter& r) { return relocation::stop_for_exception(r, thrown); });
  }
  report.put_records(last.session->report.take_records());
  // What the kept try found; the tries after it start from its settings.
  relocation::Remedies found = last.session->remedies;
  int kept_status = last.status();
  relocation::RemediesTried tried{};
  std::string last_added = added;
  while (options.auto_remedies && failed(kept_status) && !control.cancelled()) {
    base::Settings next = settings;
    const std::optional<relocation::Retry> retry = relocation::next_remedy(found, next, tried);
    if (!retry) break;
    report.as(base::Kind::info, "retrying").print("Retrying with %s: %s.\n", retry->option.c_str(), retry->reason.c_str());
    if (report_stream != nullptr) {
      std::fprintf(report_stream, "Retrying with %s: %s.\n", retry->option.c_str(), retry->reason.c_str());
      std::fflush(report_stream);
    }
    const std::string with = added.empty() ? retry->option : added + " " + retry->option;
    last.session.reset();
    last = run_try(next, input, report_stream, with);
    report.put_records(last.session->report.take_records());
    last_added = with;
    if (last.status() == kept_status && !relocation::got_past(*retry, last.session->remedies)) continue;
    settings = next;
    added = with;
    found = last.session->remedies;
    kept_status = last.status();
  }
  Result result;
  result.status = last.status();
  result.diagnostics = report.take_records();
  result.report = report_stream != nullptr ? std::string() : report.take_text();
  if (!last.relocated.output.empty())
    result.output = relocation::output_bytes(options.output_kind, last.relocated.output);
  result.placement = std::move(last.relocated.placement);
  result.remedies = last_added;
  return result;
}

Result relocate(std::span<const uint8_t> input, const Options& options) {
  return relocate(input, options, nullptr);
}

}  // namespace tunemover
