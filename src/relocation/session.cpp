// A session from its input, and the one place where a relocation's stops end.
#include "relocation/session.h"

#include <algorithm>
#include <exception>
#include <new>

#include "base/status.h"
#include "relocation/pipeline.h"

namespace relocation {

Session::Session(const base::Settings& given, std::span<const uint8_t> input, std::FILE* stream)
    : settings(given),
      report(stream),
      machines{base::make_zeroed<emu::Machine>(), base::make_zeroed<emu::Machine>()},
      machine_a(*machines[0]),
      machine_b(*machines[1]) {
  image_len = static_cast<int>(std::min<std::size_t>(input.size(), IMAGE_SIZE));
  std::copy_n(input.begin(), image_len, image.begin());
}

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
    return stop.status;
  } catch (const base::InternalError& error) {
    say("assertion_failed", "internal assertion failed: ", error.condition.c_str());
    return report.exit_status | base::EXIT_INTERNAL;
  } catch (const std::bad_alloc&) {
    say("out_of_memory", "Out of memory: the system has no more memory for this relocation.", "");
    return report.exit_status | base::EXIT_MEMORY;
  } catch (const std::exception& error) {
    say("internal_error", "internal error: ", error.what());
    return report.exit_status | base::EXIT_INTERNAL;
  } catch (...) {
    say("internal_error", "internal error: an exception of unknown type", "");
    return report.exit_status | base::EXIT_INTERNAL;
  }
}

void check_cancelled(Session& session) {
  const base::Control* control = session.settings.control;
  if (control == nullptr || !control->cancelled()) return;
  session.report.fatal(session.report.exit_status | base::EXIT_CANCELLED, "cancelled", "Relocation cancelled");
}

void report_progress(const Session& session, const tunemover::Progress& step) {
  if (session.settings.control != nullptr) session.settings.control->report(step);
}

int run_session(Session& session) {
  try {
    parse_sid_header(session.report, session.image, session.image_len, session.sid_info);
    session.sid_info.reads_chips = chip_reads(session.image, session.sid_info);
    print_sid_summary(session.report, session.sid_info);
    run_pipeline(session);
    return session.report.exit_status;
  } catch (...) {
    session.analysis.reset();
    session.output.clear();
    return stop_for_exception(session.report, std::current_exception());
  }
}

}  // namespace relocation
