// The reporter behind every stop of the program.
#include "driver/report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace driver {

void fatal_error(int end_status, const char* format, ...) {
  std::fputs("Fatal Error: ", stdout);
  va_list args;
  va_start(args, format);
  std::vfprintf(stdout, format, args);
  // The list must be closed here, as end_process does not return.
  va_end(args);
  std::fputc('\n', stdout);
  end_process(end_status);
}

void end_process(int status) {
  std::fflush(stdout);
  // The hook may jump away and never return, so the flush comes first to get the pending text out.
  if (exit_hook != nullptr) exit_hook(status);
  std::exit(status);
}

void file_error(int end_status, const char* action, const char* name) {
  std::printf("Error %s %s", action, name);
  end_process(end_status);
}

void assertion_failed(const char* condition, const char* file, int line) {
  std::printf("Fatal Error: internal assertion failed: %s (%s:%d)\n", condition, file, line);
  // abort need not flush stdio buffers, so without this the message could be lost. This path
  // bypasses exit_hook.
  std::fflush(stdout);
  std::abort();
}

}  // namespace driver
