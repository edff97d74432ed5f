// A plugin as a host program loads one (dlopen with RTLD_LOCAL): the library linked in
// whole, reached through one C function, so that nothing of it binds to the host.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "tunemover/tunemover.h"

// Relocates `size` bytes at `in` to page `page`, verifying `frames` frames and with
// `check_seconds` of player check;
// the output (at most `out_room` bytes) goes to `out` and its size to `out_size`, the
// report (cut at `report_room`, with its terminator) to `report`. Returns the status.
extern "C" int plugin_relocate(const uint8_t* in, size_t size, int page, int frames, int check_seconds, uint8_t* out,
                               size_t out_room, size_t* out_size, char* report, size_t report_room) {
  tunemover::Options options;
  options.page = page;
  options.frames = frames;
  options.player_check = check_seconds;
  const tunemover::Result result = tunemover::relocate(std::span<const uint8_t>(in, size), options);
  *out_size = result.output.size() <= out_room ? result.output.size() : 0;
  std::memcpy(out, result.output.data(), *out_size);
  const size_t n = result.report.size() < report_room ? result.report.size() : report_room - 1;
  std::memcpy(report, result.report.data(), n);
  report[n] = '\0';
  return result.status;
}
