// Output capture by redirecting file descriptor 1, so printf from the code under test
// lands in a file that the test reads back.
#include "support/capture.h"

#include <unistd.h>

#include <cstdio>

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

}  // namespace testsupport
