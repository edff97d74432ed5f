// A session from its settings, and the one place where a relocation's stops end.
#include "relocation/session.h"

#include <exception>
#include <new>

#include "base/status.h"
#include "relocation/pipeline.h"
#include "relocation/sidfile.h"

namespace relocation {

// Carries one relocation from its input bytes to a Relocated and turns whatever is thrown on the
// way into an exit status. run_session parses the tune, records its header, prints the summary and
// runs the pipeline, all writing to the session's report. Its outer handler passes the exception
// to stop_for_exception, which combines the report's status bits with the bit for the failure.
Session::Session(const base::Settings& given, std::FILE* stream) : settings(given), report(stream) {}

int stop_for_exception(base::Reporter& report, std::exception_ptr thrown) {
  // The report's own text may need memory that is not there: the status stands anyway.
  const auto say = [&report](const char* code, const char* line, const char* detail) {
    try {
      report.as(base::Kind::stop, code).print("Fatal Error: %s%s\n", line, detail);
    } catch (...) {
    }
  };
  try {
    std::rethrow_exception(thrown);
  } catch (const base::Stop& stop) {
    // A stop brings its complete status, so nothing is printed or added here.
    return stop.status;
  } catch (const base::InternalError& error) {
    say("assertion_failed", "internal assertion failed: ", error.condition.c_str());
    return report.exit_status | base::EXIT_INTERNAL;
  } catch (const std::bad_alloc&) {
    say("out_of_memory", "Out of memory: the system has no more memory for this relocation.", "");
    return report.exit_status | base::EXIT_MEMORY;
  } catch (const std::exception& error) {
    // bad_alloc is a std::exception too, so its handler has to stay above this one, or running out
    // of memory would end as EXIT_INTERNAL.
    say("internal_error", "internal error: ", error.what());
    return report.exit_status | base::EXIT_INTERNAL;
  } catch (...) {
    say("internal_error", "internal error: an exception of unknown type", "");
    return report.exit_status | base::EXIT_INTERNAL;
  }
}

void check_cancelled(const base::Settings& settings, base::Reporter& report) {
  const base::Control* control = settings.control;
  if (control == nullptr || !control->cancelled()) return;
  report.fatal(report.exit_status | base::EXIT_CANCELLED, "cancelled", "Relocation cancelled");
}

void report_progress(const base::Settings& settings, const tunemover::Progress& step) {
  if (settings.control != nullptr) settings.control->report(step);
}

Relocated run_session(Session& session, std::span<const uint8_t> input) {
  Relocated relocated;
  try {
    // Declared outside the inner try so that its handler can still read tune.info.
    Tune tune = load_tune(input);
    try {
      parse_tune(session.report, tune);
    } catch (...) {
      // A header refused after its layout was read still tells how many subtunes it has.
      record_header(relocated.placement, tune.info);
      throw;
    }
    record_header(relocated.placement, tune.info);
    print_sid_summary(session.report, tune.info);
    relocated.output = run_pipeline(session, tune, relocated.placement);
    // Read after the pipeline, so bits gathered without a stop count too.
    relocated.status = session.report.exit_status;
  } catch (...) {
    // Only the output is dropped; the placement keeps what was recorded before the stop.
    relocated.output.clear();
    relocated.status = stop_for_exception(session.report, std::current_exception());
  }
  return relocated;
}

}  // namespace relocation
