// The command line's own lines as records.
#include "cli/messages.h"

#include <cstdlib>
#include <new>
#include <string_view>

namespace cli {

namespace {

// Matches the message's opening words, so rewording a message where it is printed turns its code
// into "file_error".
const char* stop_code(std::string_view line) {
  if (line.starts_with("Error reading ")) return "read_failed";
  if (line.starts_with("Error creating ")) return "create_failed";
  if (line.starts_with("Fatal Error: fwrite")) return "write_failed";
  return "file_error";
}

}  // namespace

void print_stop_lines(std::FILE* messages, const std::string& lines, std::vector<tunemover::Diagnostic>& into) {
  std::fputs(lines.c_str(), messages);
  std::string_view rest = lines;
  bool first = true;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    tunemover::Diagnostic record;
    record.kind = first ? tunemover::Kind::stop : tunemover::Kind::cause;
    record.code = first ? stop_code(line) : "system_error";
    record.text = std::string(line);
    into.push_back(std::move(record));
    first = false;
    // Without this exit, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

// file_ is declared last, so data_ and size_ are already initialised when open_memstream receives
// their addresses.
Captured::Captured() : file_(open_memstream(&data_, &size_)) {
  if (file_ == nullptr) throw std::bad_alloc();
}

Captured::~Captured() {
  if (file_ != nullptr) std::fclose(file_);
  std::free(data_);
}

// Closing flushes the stream, which brings data_ and size_ up to date. Call it once: file() is
// null afterwards, and the destructor then only frees the buffer.
std::string Captured::take() {
  std::fclose(file_);
  file_ = nullptr;
  return std::string(data_, size_);
}

}  // namespace cli
