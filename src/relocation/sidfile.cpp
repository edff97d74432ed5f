// The SID file image: validating the PSID/RSID header (big-endian fields, versions 1 to
// 4, fixed data offsets, the extra SIDs of versions 3 and 4), the one-line summary and
// the header changes of the output.
// The whole header lies in the first 128 bytes and a file must be longer than that, so
// every header read is in bounds; a load address embedded in the data sits at most at
// bytes $7c-$7d, also inside the file.
#include "relocation/sidfile.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/status.h"

namespace relocation {

namespace {

constexpr int MIN_FILE_LEN = 129;  // shorter files can't hold a header and any data
constexpr int MAX_SONGS = 256;     // the subtune number is handed to init in A
constexpr uint16_t SID_FIRST = 0xd400;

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
  report.fatal(base::EXIT_BAD_HEADER, "bad_header", "Bad SID file header");
}

// The first four bytes as text, with what isn't printable escaped.
std::string magic_text(const Image& image) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const uint8_t c = image[static_cast<std::size_t>(i)];
    char escaped[8];
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\')
      text += static_cast<char>(c);
    else
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c), text += escaped;
  }
  return text;
}

// Each byte counts on its own; the models of the extra SIDs (flags bits 6-9) are not
// ours to judge and stay as they are in the output.
void read_sid_addresses(const Image& image, SidInfo& info) {
  info.sid_count = 1;
  info.sid_addresses = {SID_FIRST, 0, 0};
  const auto add = [&](uint16_t address) {
    if (address != 0) info.sid_addresses[static_cast<size_t>(info.sid_count++)] = address;
  };
  const uint16_t second = info.sid_version >= 3 ? declared_sid_address(image[0x7a]) : 0;
  const uint16_t third = info.sid_version >= 4 ? declared_sid_address(image[0x7b]) : 0;
  add(second);
  if (third != second) add(third);
}

}  // namespace

uint16_t declared_sid_address(uint8_t byte) {
  const bool in_window = (byte >= 0x42 && byte <= 0x7f) || (byte >= 0xe0 && byte <= 0xfe);
  if (!in_window || (byte & 1) != 0) return 0;
  return static_cast<uint16_t>(0xd000 + byte * 16);
}

void parse_sid_header(base::Reporter& report, const Image& image, int image_len, SidInfo& info) {
  info = SidInfo{};
  // Each refusal says why on the line before the stop.
  if (image_len < MIN_FILE_LEN) {
    report.as(base::Kind::error, "file_too_short").print("The file has %d bytes; a SID file has more than 128.\n", image_len);
    bad_header(report);
  }
  const bool psid = image[0] == 'P';
  if ((!psid && image[0] != 'R') || image[1] != 'S' || image[2] != 'I' || image[3] != 'D') {
    report.as(base::Kind::error, "bad_magic").print("The file starts with \"%s\", not PSID or RSID.\n", magic_text(image).c_str());
    bad_header(report);
  }
  info.is_rsid = psid ? 0 : 1;
  info.sid_version = be16(image, 0x04);
  if (info.sid_version < 1 || info.sid_version > 4) {
    report.as(base::Kind::error, "bad_version").print("Header version %d is not supported.\n", info.sid_version);
    bad_header(report);
  }
  info.data_offset = be16(image, 0x06);
  const uint16_t expected_offset = info.sid_version == 1 ? 0x76 : 0x7c;  // 3 and 4 as 2
  if (info.data_offset != expected_offset) {
    report.as(base::Kind::error, "bad_data_offset").print("The data offset is $%04x; a version %d header has $%04x.\n", info.data_offset,
                 info.sid_version, expected_offset);
    bad_header(report);
  }

  info.load_address = be16(image, 0x08);
  if (info.load_address == 0) {
    info.load_address =
        static_cast<uint16_t>(image[info.data_offset] | image[info.data_offset + 1] << 8);
    info.data_offset = static_cast<uint16_t>(info.data_offset + 2);
  }
  // data_offset is at most $7e and image_len at least 129, so this is at least 3.
  info.progsize = static_cast<uint16_t>(image_len - info.data_offset);
  if (info.is_rsid && info.load_address <= 0x07e7)
    report.fatal(base::EXIT_RSID_VIOLATION, "rsid_violation", "RSID standard violation");

  info.init_address = be16(image, 0x0a);
  if (info.init_address == 0) info.init_address = info.load_address;
  info.play_address = be16(image, 0x0c);
  info.songs = be16(image, 0x0e);
  if (info.songs == 0 || info.songs > MAX_SONGS) {
    report.as(base::Kind::error, "bad_songs").print("The header gives %d subtunes; a tune has 1 to %d.\n", info.songs, MAX_SONGS);
    bad_header(report);
  }
  copy_text(image, info.name, 0x16);
  copy_text(image, info.author, 0x36);
  copy_text(image, info.released, 0x56);

  read_sid_addresses(image, info);
  if (info.sid_version >= 2) {
    const uint16_t flags = be16(image, 0x76);
    info.ntsc = (flags & 0x0c) == 0x08;
    if (flags & 1) report.fatal(base::EXIT_MUS, "mus", "MUS format not supported");
    info.basic = info.is_rsid && (flags & 2);
    if (flags & 2) {
      if (info.is_rsid) report.fatal(base::EXIT_BASIC, "basic", "BASIC tunes not supported");
      report.fatal(base::EXIT_PSID_SPECIFIC, "psid_specific", "PSID tunes not supported");
    }
  }
}

namespace {
// The opcodes that read memory by an absolute address, indexed or not.
constexpr bool absolute_read(uint8_t opcode) {
  switch (opcode) {
    case 0xad: case 0xbd: case 0xb9: case 0xae: case 0xbe: case 0xac: case 0xbc:  // LDA LDX LDY
    case 0xcd: case 0xdd: case 0xd9: case 0xec: case 0xcc: case 0x2c:            // CMP CPX CPY BIT
    case 0x2d: case 0x3d: case 0x39: case 0x0d: case 0x1d: case 0x19:            // AND ORA
    case 0x4d: case 0x5d: case 0x59: case 0x6d: case 0x7d: case 0x79:            // EOR ADC
    case 0xed: case 0xfd: case 0xf9: case 0xaf: case 0xbf:                       // SBC LAX
      return true;
    default:
      return false;
  }
}
constexpr bool moving_register(unsigned address) {
  return address == 0xd011 || address == 0xd012 || address == 0xd019 || (address & 0xfefc) == 0xdc04 ||
         (address & 0xfeff) == 0xdc0d;
}
}  // namespace

bool chip_reads(const Image& image, const SidInfo& info) {
  const unsigned first = info.data_offset;
  const unsigned end = first + info.progsize;
  for (unsigned at = first; at + 2 < end && at + 2 < image.size(); ++at)
    if (absolute_read(image[at]) && moving_register(image[at + 1] | image[at + 2] << 8)) return true;
  return false;
}

void print_sid_summary(base::Reporter& report, const SidInfo& info) {
  // The end address is not wrapped: data running past $ffff shows as such, and the
  // pipeline refuses it.
  report.as(base::Kind::info, "summary").print("%s, %s, %s, $%04x-$%04x, %d subtunes", info.name, info.author, info.released,
              info.load_address, info.load_address + info.progsize - 1, info.songs);
  if (info.sid_count > 1) {
    report.print(", %d SIDs at", info.sid_count);
    for (int i = 0; i < info.sid_count; ++i)
      report.print(" $%04x", info.sid_addresses[static_cast<size_t>(i)]);
  }
  report.print("\n");
}

void patch_header(Image& out, const Image& image, const SidInfo& info, const PageMove& move) {
  const auto put = [&](int at, uint16_t address) {
    out[at] = static_cast<uint8_t>(address >> 8);
    out[at + 1] = static_cast<uint8_t>(address);
  };
  if (be16(image, 0x08) != 0)
    put(0x08, move(info.load_address));
  else  // the embedded little-endian load address
    out[info.data_offset - 1] = static_cast<uint8_t>(move(info.load_address) >> 8);
  if (be16(image, 0x0a) != 0) put(0x0a, move(info.init_address));
  if (be16(image, 0x0c) != 0) put(0x0c, move(info.play_address));
}

Tune load_tune(std::span<const uint8_t> input) {
  Tune tune{base::make_zeroed<Image>()};
  tune.length = static_cast<int>(std::min<std::size_t>(input.size(), IMAGE_SIZE));
  std::copy_n(input.begin(), tune.length, tune.image->begin());
  return tune;
}

void parse_tune(base::Reporter& report, Tune& tune) {
  parse_sid_header(report, *tune.image, tune.length, tune.info);
  tune.info.reads_chips = chip_reads(*tune.image, tune.info);
}

Tune read_tune(base::Reporter& report, std::span<const uint8_t> input) {
  Tune tune = load_tune(input);
  parse_tune(report, tune);
  return tune;
}

}  // namespace relocation
