// The reporter of one relocation: every line it prints goes through here, into a
// stream as it is printed or into a text kept for the caller. A stop is a value that
// travels up to whoever started the relocation: `fatal` and `stop` throw a `Stop`
// carrying the exit status, and nothing below the command line ends the process.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace base {

// Thrown by every stop of a relocation; `status` is the whole exit status.
struct Stop {
  int status;
};

// A broken internal invariant; caught at the top like a stop.
struct InternalError {
  std::string condition;  // "CONDITION (FILE:LINE)"
};

class Reporter {
 public:
  // With a stream, every line is written to it at once; without one it is kept in text().
  explicit Reporter(std::FILE* stream = nullptr) : stream_(stream) {}

  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void put(char c) { write(&c, 1); }
  // Text another reporter kept, as it was printed there.
  void put_text(const std::string& text) { write(text.data(), text.size()); }

  // "Fatal Error: ", the formatted message and a line break, then a stop with `status`.
  [[noreturn]] void fatal(int status, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  // A stop with `status` and nothing printed, for the reports without that prefix.
  [[noreturn]] void stop(int status) { throw Stop{status}; }

  const std::string& text() const { return text_; }
  std::string take_text() { return std::move(text_); }

  // Bits OR-ed in while the relocation runs (EXIT_INCOMPLETE and up).
  int exit_status = 0;

 private:
  void write(const char* data, std::size_t n);
  void vprint(const char* format, va_list args);

  std::FILE* stream_;
  std::string text_;
};

[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);

}  // namespace base

#define TM_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::base::assertion_failed(#cond, __FILE__, __LINE__))
