// A session from its input, and the one place where a relocation's stops end.
#include "relocation/session.h"

#include <algorithm>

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
    print_sid_summary(session.report, session.sid_info);
    run_pipeline(session);
    return session.report.exit_status;
  } catch (const base::Stop& stop) {
    session.analysis.reset();
    session.output.clear();
    return stop.status;
  } catch (const base::InternalError& error) {
    session.analysis.reset();
    session.output.clear();
    session.report.as(base::Kind::stop, "assertion_failed").print("Fatal Error: internal assertion failed: %s\n", error.condition.c_str());
    return session.report.exit_status | base::EXIT_INTERNAL;
  }
}

}  // namespace relocation
