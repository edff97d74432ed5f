// One tune from file to file.
#include "cli/tune_run.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/status.h"
#include "cli/messages.h"
#include "cli/output.h"

namespace cli {

namespace {

// The first 64 KiB of `path`, as much as a SID file can use; else the reason (an errno
// value) why it can't be read.
int read_input(const char* path, std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return errno;
  bytes.resize(65536);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  // A directory opens fine on some systems and only fails here.
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  bytes.resize(got);
  return error;
}

}  // namespace

TuneRun run_tune(const char* input, const char* output, const tunemover::Options& options,
                 std::FILE* messages) {
  TuneRun run{0, {}, false, false, {}};
  std::vector<uint8_t> bytes;
  if (const int error = read_input(input, bytes); error != 0) {
    print_stop_lines(messages, std::string("Error reading ") + input + "\n" + std::strerror(error) + "\n",
                     run.diagnostics);
    run.status = base::EXIT_FILE;
    return run;
  }
  {
    Captured said;
    const int status = check_output_file(output, said.file());
    if (const std::string lines = said.take(); !lines.empty()) print_stop_lines(messages, lines, run.diagnostics);
    if (status != 0) {
      run.status = status;
      run.output_failed = true;
      return run;
    }
  }
  run.result = tunemover::relocate(bytes, options, messages);
  run.status = run.result.status;
  run.diagnostics.insert(run.diagnostics.end(), run.result.diagnostics.begin(), run.result.diagnostics.end());
  if (run.result.output.empty()) return run;
  Captured said;
  const int written = write_output_file(output, run.result.output.data(), run.result.output.size(), said.file());
  if (const std::string lines = said.take(); !lines.empty()) print_stop_lines(messages, lines, run.diagnostics);
  run.written = written == 0;
  run.output_failed = !run.written;
  if (written != 0) run.status |= base::EXIT_FILE;
  return run;
}

}  // namespace cli
