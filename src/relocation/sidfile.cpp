// The SID file image: validating the PSID/RSID header (big-endian fields, version 1 or
// 2, fixed data offsets), the one-line summary and the header changes of the output.
// The whole header lies in the first 128 bytes and a file must be longer than that, so
// every header read is in bounds; a load address embedded in the data sits at most at
// bytes $7c-$7d, also inside the file.
#include "relocation/sidfile.h"

#include "base/status.h"

namespace relocation {

namespace {

constexpr int MIN_FILE_LEN = 129;  // shorter files can't hold a header and any data

uint16_t be16(const Image& bytes, int at) {
  return static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]);
}

void copy_text(const Image& image, char (&to)[33], int at) {
  int n = 0;
  while (n < 32 && image[at + n] != 0) {
    to[n] = static_cast<char>(image[at + n]);
    ++n;
  }
  to[n] = '\0';
}

[[noreturn]] void bad_header(base::Reporter& report) {
  report.fatal(base::EXIT_BAD_HEADER, "Bad SID file header");
}

}  // namespace

void parse_sid_header(base::Reporter& report, const Image& image, int image_len, SidInfo& info) {
  info = SidInfo{};
  if (image_len < MIN_FILE_LEN) bad_header(report);
  if (image[0] == 'P')
    info.is_rsid = 0;
  else if (image[0] == 'R')
    info.is_rsid = 1;
  else
    bad_header(report);
  if (image[1] != 'S' || image[2] != 'I' || image[3] != 'D') bad_header(report);
  info.sid_version = be16(image, 0x04);
  if (info.sid_version != 1 && info.sid_version != 2) bad_header(report);
  info.data_offset = be16(image, 0x06);
  if (info.data_offset != (info.sid_version == 1 ? 0x76 : 0x7c)) bad_header(report);

  info.load_address = be16(image, 0x08);
  if (info.load_address == 0) {
    info.load_address =
        static_cast<uint16_t>(image[info.data_offset] | image[info.data_offset + 1] << 8);
    info.data_offset = static_cast<uint16_t>(info.data_offset + 2);
  }
  // data_offset is at most $7e and image_len at least 129, so this is at least 3.
  info.progsize = static_cast<uint16_t>(image_len - info.data_offset);
  if (info.is_rsid && info.load_address <= 0x07e7)
    report.fatal(base::EXIT_RSID_VIOLATION, "RSID standard violation");

  info.init_address = be16(image, 0x0a);
  if (info.init_address == 0) info.init_address = info.load_address;
  info.play_address = be16(image, 0x0c);
  info.songs = image[0x0f];
  copy_text(image, info.name, 0x16);
  copy_text(image, info.author, 0x36);
  copy_text(image, info.released, 0x56);

  if (info.sid_version == 2) {
    const uint16_t flags = be16(image, 0x76);
    if (flags & 1) report.fatal(base::EXIT_MUS, "MUS format not supported");
    if (flags & 2) {
      if (info.is_rsid) report.fatal(base::EXIT_BASIC, "BASIC tunes not supported");
      report.fatal(base::EXIT_PSID_SPECIFIC, "PSID tunes not supported");
    }
  }
}

void print_sid_summary(base::Reporter& report, const SidInfo& info) {
  // The end address is not wrapped: data running past $ffff shows as such, and the
  // pipeline refuses it.
  report.print("%s, %s, %s, $%04x-$%04x, %d subtunes\n", info.name, info.author, info.released,
              info.load_address, info.load_address + info.progsize - 1, info.songs);
}

void patch_header(Image& out, const Image& image, const SidInfo& info, uint8_t page_delta) {
  const auto add = [&](int at) { out[at] = static_cast<uint8_t>(out[at] + page_delta); };
  if (be16(image, 0x08) != 0)
    add(0x08);
  else
    add(info.data_offset - 1);  // high byte of the embedded little-endian load address
  if (be16(image, 0x0a) != 0) add(0x0a);
  if (be16(image, 0x0c) != 0) add(0x0c);
}

}  // namespace relocation
