// The lines the command line prints itself (file errors, a name taken twice), kept as
// records beside the relocation's own, so that a tune's every line is a record.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tunemover/diagnostic.h"

namespace cli {

// Prints `lines` (each ending in a line break) to `messages` and appends them to `into`:
// the first is the stop ("Error reading NAME", "Error creating NAME", "Fatal Error:
// fwrite", ...), each later one its cause (the system's reason).
void print_stop_lines(std::FILE* messages, const std::string& lines, std::vector<tunemover::Diagnostic>& into);

// What a function that prints to a stream printed, for print_stop_lines.
class Captured {
 public:
  Captured();
  ~Captured();
  Captured(const Captured&) = delete;
  Captured& operator=(const Captured&) = delete;
  std::FILE* file() { return file_; }
  std::string take();

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

}  // namespace cli
