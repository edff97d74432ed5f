// The reporter behind every line and every stop of a relocation.
#include "base/report.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace base {

// Turns the collected line and its tag into one record, then resets both, so a tag never carries
// over to the next line.
void Reporter::end_line() {
  Diagnostic record;
  record.kind = tag_.kind;
  record.code = tag_.code;
  record.address = tag_.address;
  // A subtune in the tag wins over the reporter's current one; the reporter's 0 for "none" becomes
  // the record's -1.
  record.subtune = tag_.subtune >= 0 ? tag_.subtune : (subtune > 0 ? subtune : -1);
  record.frame = tag_.frame;
  record.seconds = tag_.seconds;
  if (tag_.remedy != nullptr) record.remedy = tag_.remedy;
  record.text = std::move(line_);
  line_.clear();
  tag_ = Tag{};
  tagged_ = false;
  emit(std::move(record), true);
}

// The text goes either to the stream or to text_, never both, while the record is kept in both
// cases. The text must be written before the record is moved away.
void Reporter::emit(Diagnostic record, bool line_break) {
  if (stream_ != nullptr) {
    std::fwrite(record.text.data(), 1, record.text.size(), stream_);
    if (line_break) std::fputc('\n', stream_);
    // Every line as it is made, also through a pipe, so that a reader sees the progress.
    std::fflush(stream_);
  } else {
    text_ += record.text;
    if (line_break) text_ += '\n';
  }
  records_.push_back(std::move(record));
}

// One call may hold part of a line or several lines: "a\nb" completes a record ending in "a" and
// leaves "b" in line_ for later calls.
void Reporter::write(const char* data, std::size_t n) {
  while (n > 0) {
    const void* found = std::memchr(data, '\n', n);
    if (found == nullptr) {
      line_.append(data, n);
      return;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(found) - data);
    line_.append(data, length);
    end_line();
    data += length + 1;
    n -= length + 1;
  }
}

// These bypass line_ and tag_, so each keeps the kind, code and subtune it was given by the other
// reporter.
void Reporter::put_records(std::vector<Diagnostic> records) {
  for (Diagnostic& record : records) emit(std::move(record), true);
}

const std::vector<Diagnostic>& Reporter::records() {
  if (!line_.empty()) {
    // A line without its break is kept as it was printed.
    Diagnostic record;
    record.kind = tag_.kind;
    record.code = tag_.code;
    record.text = std::move(line_);
    line_.clear();
    emit(std::move(record), false);
  }
  return records_;
}

std::vector<Diagnostic> Reporter::take_records() {
  // Called for its effect: it turns an unfinished line into a record before the list is moved out.
  records();
  return std::move(records_);
}

void Reporter::add_remedy(const std::string& remedy) {
  // Without a record there is nothing to attach to, and the remedy is dropped. Several remedies
  // for one record are joined with "; ".
  if (records_.empty()) return;
  std::string& into = records_.back().remedy;
  if (!into.empty()) into += "; ";
  into += remedy;
}

void Reporter::vprint(const char* format, va_list args) {
  char small[512];
  va_list again;
  // The first vsnprintf uses up `args`, so a second pass for long text needs its own copy,
  // released on each way out.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  // `n` leaves out the terminator: 511 characters still fit the buffer, 512 take the heap string.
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

void Reporter::fatal(int status, const char* code, const char* format, ...) {
  // A tag the caller set beforehand is kept, so a stop can carry an address or remedy; `code` then
  // goes unused.
  if (!tagged_) as(Kind::stop, code);
  print("Fatal Error: ");
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
  // The break completes the record before the throw, so the message is already in the report when
  // the Stop is caught.
  put('\n');
  stop(status);
}

void assertion_failed(const char* condition, const char* file, int line) {
  throw InternalError{std::string(condition) + " (" + file + ":" + std::to_string(line) + ")"};
}

}  // namespace base
