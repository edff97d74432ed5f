// The SID file image: header validation, the summary line and the header changes of the
// output.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/report.h"
#include "base/zeroed.h"

namespace relocation {

constexpr int IMAGE_SIZE = 65536;
using Image = std::array<uint8_t, IMAGE_SIZE>;

constexpr int MAX_SIDS = 3;

struct SidInfo {
  int is_rsid;
  uint16_t sid_version;  // 1 to 4
  uint16_t data_offset;  // index in image of the first program byte
  uint16_t load_address;
  uint16_t progsize;
  uint16_t init_address;
  uint16_t play_address;  // 0: the header gives none
  uint16_t songs;  // 1 to 256
  bool ntsc = false;  // the header's clock is NTSC only
  bool basic = false;  // an RSID with the BASIC flag (refused)
  // The tune's bytes read a chip register that moves on a C64 (chip_reads): its runs are
  // on the C64 model.
  bool reads_chips = false;
  char name[33];  // cut at 32 bytes or the first zero
  char author[33];
  char released[33];
  // The SID chips the tune plays: $d400 first, then those that a version 3 or 4 header
  // declares at $7a and $7b.
  int sid_count = 1;
  std::array<uint16_t, MAX_SIDS> sid_addresses = {0xd400, 0, 0};
};

// The parsed tune: the input file and what its header says. Made once by read_tune and
// only read after.
struct Tune {
  base::Zeroed<Image> image;  // the file; bytes past its end read as zero (64 KiB: on the heap)
  int length = 0;             // the file's length, at most IMAGE_SIZE
  SidInfo info{};             // data_offset stays 0 until the header's layout is read
};

// The tune in `input` (the first IMAGE_SIZE bytes), its header validated into `info` with
// the stops of parse_sid_header; `info.reads_chips` set.
Tune read_tune(base::Reporter& report, std::span<const uint8_t> input);
// The bytes alone, before the header is read.
Tune load_tune(std::span<const uint8_t> input);
// Validates `tune`'s header into its info, as read_tune does.
void parse_tune(base::Reporter& report, Tune& tune);

// The SID address that header byte $7a or $7b declares, or 0 for none.
uint16_t declared_sid_address(uint8_t byte);

// Validates image[0..image_len) into `info`; stops with codes 1-5 on a bad header,
// after a line that says what is wrong with it where that is the header's form.
void parse_sid_header(base::Reporter& report, const Image& image, int image_len, SidInfo& info);
// Whether the program bytes of `info`'s tune in `image` hold an instruction that reads
// the raster ($d011, $d012), the VIC's interrupt flags ($d019), a CIA's timer counters or
// interrupt flags ($dc04-$dc07, $dc0d, $dd04-$dd07, $dd0d) by absolute address: a run of
// such a tune must see a moving machine. Bytes that only look like one cost speed alone.
bool chip_reads(const Image& image, const SidInfo& info);
// The one-line summary.
void print_sid_summary(base::Reporter& report, const SidInfo& info);
// The pages a relocation moves and by how much. An address outside them stays as it is:
// an init or play address in code that init copies elsewhere (to $e000, say) is run
// there by both versions.
struct PageMove {
  uint16_t first = 0;  // low byte $00
  uint16_t last = 0;   // low byte $ff
  uint16_t delta = 0;  // low byte $00
  constexpr uint16_t operator()(uint16_t address) const {
    return address >= first && address <= last ? static_cast<uint16_t>(address + delta) : address;
  }
};

// Moves the load, init and play addresses of `out`, as the input `image` gives them (the
// free-region bytes are written separately).
void patch_header(Image& out, const Image& image, const SidInfo& info, const PageMove& move);

}  // namespace relocation
