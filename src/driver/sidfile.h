// The SID file image: reading, header validation, the summary line and the header
// changes of the output.
#pragma once

#include <array>
#include <cstdint>

namespace driver {

struct SidInfo {
  int is_rsid;
  uint16_t sid_version;
  uint16_t data_offset;  // index in image of the first program byte
  uint16_t load_address;
  uint16_t progsize;
  uint16_t init_address;
  uint16_t play_address;  // 0: the header gives none
  uint8_t songs;
  char name[33];  // cut at 32 bytes or the first zero
  char author[33];
  char released[33];
};

constexpr int IMAGE_SIZE = 65536;

inline std::array<uint8_t, IMAGE_SIZE> image{};
inline int image_len = 0;
inline std::array<uint8_t, IMAGE_SIZE> new_image{};
inline SidInfo sid_info{};

// Reads up to 65536 bytes of `path` into image; ends the process with status 7 when the
// file can't be read.
void read_sid_file(const char* path);
// Validates image[0..image_len) into `info`; ends the process with codes 1-5 on a bad
// header. Prints nothing.
void parse_sid_header(SidInfo& info);
// The one-line summary.
void print_sid_summary(const SidInfo& info);
// Applies the page displacement to the load, init and play addresses of `out`
// (the free-region bytes are written separately).
void patch_header(std::array<uint8_t, IMAGE_SIZE>& out, const SidInfo& info, uint8_t page_delta);

}  // namespace driver
