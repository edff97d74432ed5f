// Output capture by redirecting file descriptor 1, so printf from the code under test
// lands in a file that the test reads back.
#include "support/capture.h"

#include <unistd.h>

#include <cstdio>

#include "driver/report.h"
#include "driver/settings.h"
#include "solver/solver.h"
#include "tracking/reloc.h"

namespace testsupport {

std::string capture_stdout(const std::function<void()>& body) {
  std::fflush(stdout);
  std::FILE* sink = std::tmpfile();
  const int saved = dup(1);
  dup2(fileno(sink), 1);
  body();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string text;
  std::rewind(sink);
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0) text.append(buffer, n);
  std::fclose(sink);
  return text;
}

void stdout_to_stderr() {
  std::fflush(stdout);
  dup2(2, 1);
}

void fresh_analysis(uint16_t load_address, uint16_t size, uint8_t first_page, uint8_t last_page) {
  driver::verbosity = 0;
  driver::zp_reloc_enabled = 1;
  driver::exit_status = 0;
  tracking::analysing = 0;
  tracking::arenas_free();
  solver::constraints_free();
  solver::status_table_free();
  solver::analysis_memory_limit = solver::ANALYSIS_MEMORY_CEILING;
  tracking::sources_init();
  solver::status_table_create(load_address, size);
  tracking::reloc_start = static_cast<uint16_t>(first_page << 8);
  tracking::reloc_end = static_cast<uint16_t>((last_page << 8) | 0xff);
  tracking::analysing = 1;
}

}  // namespace testsupport
