// Program entry: options, the input file, the output's folder, the relocation, the
// output file; the one place that ends the process.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/status.h"
#include "cli/options.h"
#include "cli/output.h"
#include "tunemover/tunemover.h"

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

int run(int argc, char** argv) {
  const cli::Command command = cli::parse_options(argc, argv);
  if (command.done) return command.status;
  std::vector<uint8_t> input;
  if (const int error = read_input(command.input, input); error != 0) {
    std::printf("Error reading %s\n%s\n", command.input, std::strerror(error));
    return base::EXIT_FILE;
  }
  if (const int status = cli::check_output_file(command.output); status != 0) return status;
  const tunemover::Result result = tunemover::relocate(input, command.options, stdout);
  if (result.output.empty()) return result.status;
  if (cli::write_output_file(command.output, result.output.data(), result.output.size()) != 0)
    return result.status | base::EXIT_FILE;
  return result.status;
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(argc, argv);
  // A report that didn't reach its reader is no success (a full disk, a closed pipe).
  if ((std::fflush(stdout) != 0 || std::ferror(stdout)) && (status & 15) == 0)
    status |= base::EXIT_FILE;
  return status;
}
