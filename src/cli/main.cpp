// Program entry: the options, then one tune or a batch; the one place that ends the
// process.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/report.h"
#include "base/status.h"
#include "cli/batch.h"
#include "cli/json_report.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/tune_run.h"
#include "relocation/session.h"

namespace {

int run(const cli::Command& command) {
  if (command.done) return command.status;
  if (!command.json) return cli::run_tune(command.input, command.output, command.options, stdout).status;
  // The same lines, as records in one document once the tune is done.
  cli::Captured text;
  const cli::TuneRun run = cli::run_tune(command.input, command.output, command.options, text.file());
  const bool written = !run.result.output.empty() && (run.status & 15) != base::EXIT_FILE;
  std::fputs(cli::json_report(command.input, command.output, run.status, written, run.result.placement,
                              run.diagnostics)
                 .c_str(),
             stdout);
  return run.status;
}

// An interrupted batch ends by its signal, as the shell expects of an interrupted
// program, once the tunes in progress are written.
[[noreturn]] void end_by_signal(int sig) {
  std::fflush(stdout);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  std::_Exit(128 + sig);  // not reached: the signal's default action ends the process
}

// Whatever the relocations leave uncaught (memory for the batch's own tables, say) ends
// the run with a status and a line, not an abort.
int run_all(int argc, char** argv) {
  try {
    const cli::Command command = cli::parse_options(argc, argv);
    if (!command.done && command.output_dir != nullptr) {
      const cli::BatchEnd end = cli::run_batch(command);
      if (end.signal != 0) end_by_signal(end.signal);
      return end.status;
    }
    return run(command);
  } catch (...) {
    base::Reporter report(stdout);
    return relocation::stop_for_exception(report, std::current_exception());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int status = run_all(argc, argv);
  // A report that didn't reach its reader is no success (a full disk, a closed pipe).
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && (status & 15) == 0)
    status |= base::EXIT_FILE;
  return status;
}
