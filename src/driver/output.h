// Writing the output file so that no failure leaves a partial file behind: the bytes go
// into a temporary file beside the target, which is renamed over it only when complete.
#pragma once

#include <cstddef>
#include <cstdint>

namespace driver {

// Writes `len` bytes to `path`. Prints "Error creating NAME" and ends with
// exit_status | 7 when the file can't be created; stops with "fwrite" (exit_status | 7)
// when writing, syncing or renaming fails. An existing file of that name stays intact
// until the new one replaces it whole, and keeps its permissions.
void write_output_file(const char* path, const uint8_t* bytes, size_t len);

}  // namespace driver
