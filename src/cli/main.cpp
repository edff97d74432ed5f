// Program entry: options, the input file, the relocation, the output file; the one place
// that ends the process.
#include <cstdio>
#include <vector>

#include "base/status.h"
#include "cli/options.h"
#include "cli/output.h"
#include "tunemover/tunemover.h"

namespace {

// The first 64 KiB of `path`, as much as a SID file can use; false when it can't be read.
bool read_input(const char* path, std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bytes.resize(65536);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  // A directory opens fine on some systems and only fails here.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  bytes.resize(got);
  return !failed;
}

}  // namespace

int main(int argc, char** argv) {
  const cli::Command command = cli::parse_options(argc, argv);
  if (command.done) return command.status;
  std::vector<uint8_t> input;
  if (!read_input(command.input, input)) {
    std::printf("Error reading %s", command.input);
    return base::EXIT_FILE;
  }
  const tunemover::Result result = tunemover::relocate(input, command.options, stdout);
  if (result.output.empty()) return result.status;
  if (cli::write_output_file(command.output, result.output.data(), result.output.size()) != 0)
    return result.status | base::EXIT_FILE;
  return result.status;
}
