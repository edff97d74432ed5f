// Writing the output file so that no failure leaves a partial file behind: the bytes go
// into a temporary file beside the target, which is renamed over it only when complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace cli {

// Whether `path` can be written: its folder exists and takes new files, or it is a file
// (or device) open to writing. Returns 0, or prints (to `messages`) "Error creating NAME" and the
// system's reason and returns base::EXIT_FILE; checked before a relocation starts, so
// that no analysis is spent on an output that can't be written.
int check_output_file(const char* path, std::FILE* messages = stdout);

// Writes `len` bytes to `path`. Returns 0 when done; else prints to `messages` "Error creating NAME"
// when the file can't be created, or "Fatal Error: fwrite" when writing, syncing or
// renaming fails, each with the system's reason on the next line, and returns
// base::EXIT_FILE. An existing file of that name stays intact until the new one
// replaces it whole, and keeps its permissions.
int write_output_file(const char* path, const uint8_t* bytes, size_t len, std::FILE* messages = stdout);

// For an interrupt that can't wait: removes every temporary file being written and keeps
// any further write from starting or finishing, so that ending the process at once
// leaves only whole files. Called once, by the thread that then ends the process.
void abandon_writes();

}  // namespace cli
