// The reporter behind every line and every stop of a relocation.
#include "base/report.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace base {

void Reporter::write(const char* data, std::size_t n) {
  if (stream_ != nullptr) {
    std::fwrite(data, 1, n, stream_);
    // Every line as it is made, also through a pipe, so that a reader sees the progress.
    if (std::memchr(data, '\n', n) != nullptr) std::fflush(stream_);
  } else
    text_.append(data, n);
}

void Reporter::vprint(const char* format, va_list args) {
  char small[512];
  va_list again;
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    write(small, static_cast<std::size_t>(n));
  } else {
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(big.data(), big.size(), format, again);
    write(big.data(), static_cast<std::size_t>(n));
  }
  va_end(again);
}

void Reporter::print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

void Reporter::fatal(int status, const char* format, ...) {
  print("Fatal Error: ");
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
  put('\n');
  stop(status);
}

void assertion_failed(const char* condition, const char* file, int line) {
  throw InternalError{std::string(condition) + " (" + file + ":" + std::to_string(line) + ")"};
}

}  // namespace base
