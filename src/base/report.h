// The reporter of one relocation: every line it prints goes through here and becomes a
// record (tunemover::Diagnostic) with its kind, its code and what it concerns; the
// report text is made of those records, written to a stream as each line is complete
// or kept for the caller. A stop is a value that travels up to whoever started the
// relocation: `fatal` and `stop` throw a `Stop` carrying the exit status, and nothing
// below the command line ends the process.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "tunemover/diagnostic.h"

namespace base {

using tunemover::Diagnostic;
using tunemover::Kind;

// Thrown by every stop of a relocation; `status` is the whole exit status.
struct Stop {
  int status;
};

// A broken internal invariant; caught at the top like a stop.
struct InternalError {
  std::string condition;  // "CONDITION (FILE:LINE)"
};

// What the line being printed is: set before (or while) its pieces are printed, taken
// by the record its line break ends. Untagged lines are `info` with code "info".
struct Tag {
  Kind kind = Kind::info;
  const char* code = "info";
  int address = -1;
  int subtune = -1;  // -1: the reporter's current subtune
  long frame = -1;
  double seconds = -1;
  const char* remedy = nullptr;
};

class Reporter {
 public:
  // With a stream, every line is written to it as it is complete; without one the text
  // is kept in text().
  explicit Reporter(std::FILE* stream = nullptr) : stream_(stream) {}

  // Tags the line now being printed (the next line break ends it).
  Reporter& as(const Tag& tag) {
    tag_ = tag;
    tagged_ = true;
    return *this;
  }
  Reporter& as(Kind kind, const char* code, int address = -1) { return as(Tag{kind, code, address}); }

  void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void put(char c) { write(&c, 1); }
  // Records another reporter kept, as they were printed there.
  void put_records(std::vector<Diagnostic> records);

  // "Fatal Error: ", the formatted message and a line break (a record of kind stop with
  // `code`), then a stop with `status`.
  [[noreturn]] void fatal(int status, const char* code, const char* format, ...)
      __attribute__((format(printf, 4, 5)));
  // A stop with `status` and nothing printed, for the reports without that prefix.
  [[noreturn]] void stop(int status) { throw Stop{status}; }

  // A remedy for the run's last record (what the lines printed don't say: the pages
  // that fit a refused destination).
  void add_remedy(const std::string& remedy);

  // The subtune (1-based) that untagged and tagged lines concern while it is set; 0: none.
  int subtune = 0;

  const std::string& text() const { return text_; }
  std::string take_text() { return std::move(text_); }
  // Every record so far; a line left without its line break is ended first.
  const std::vector<Diagnostic>& records();
  std::vector<Diagnostic> take_records();

  // Bits OR-ed in while the relocation runs (EXIT_INCOMPLETE and up).
  int exit_status = 0;

 private:
  void write(const char* data, std::size_t n);
  void vprint(const char* format, va_list args);
  void end_line();
  // Writes a record's text to the stream or the kept text, and keeps the record.
  void emit(Diagnostic record, bool line_break);

  std::FILE* stream_;
  std::string text_;
  std::string line_;  // the line being printed
  Tag tag_;
  bool tagged_ = false;
  std::vector<Diagnostic> records_;
};

// Sets the reporter's subtune for a scope.
class SubtuneScope {
 public:
  SubtuneScope(Reporter& report, int subtune) : report_(report), saved_(report.subtune) { report.subtune = subtune; }
  ~SubtuneScope() { report_.subtune = saved_; }
  SubtuneScope(const SubtuneScope&) = delete;
  SubtuneScope& operator=(const SubtuneScope&) = delete;

 private:
  Reporter& report_;
  int saved_;
};

[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);

}  // namespace base

#define TM_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::base::assertion_failed(#cond, __FILE__, __LINE__))
