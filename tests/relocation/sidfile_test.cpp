// The SID image and header, in a session per file: refusals with their messages and
// codes, the summary of accepted headers, the extracted values and the header changes
// of the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "relocation/session_helpers.h"
#include "relocation/sidfile.h"
#include "support/psid.h"

namespace {

using relocation_test::parsed_session;
using relocation_test::quick_settings;
using relocation_test::run_whole;
using testsupport::make_psid;
using testsupport::PsidFields;

// init $1000: RTS; play $1003: RTS; padded so that a version 2 file passes 128 bytes.
const std::vector<uint8_t> kProgram = {0x60, 0xea, 0xea, 0x60, 0, 0, 0, 0};

// Takes the bytes by value, so the caller's file stays whole and can be cut again at another
// length. A len above the size would append zeros instead.
std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t len) {
  bytes.resize(len);
  return bytes;
}

// The edit is a plain function pointer, so a lambda passed here can't capture anything. It starts
// from the default fields, and a case names just what it changes.
PsidFields fields_with(void (*edit)(PsidFields&)) {
  PsidFields f;
  edit(f);
  return f;
}

// The reason carries its own newline, while the message lacks both the "Fatal Error: " prefix and
// the newline that the check adds.
struct RefusalCase {
  const char* label;
  std::vector<uint8_t> file;
  std::string reason;  // the line before the stop, if any
  const char* message;
  int status;
};

TEST(SidFile, BadHeadersAreRefusedWithTheirCodes) {
  // 124 header bytes plus 8 program bytes make 132, which gets past the length check, so the one
  // changed byte is what causes the refusal.
  const auto valid = make_psid({}, kProgram);
  // Patches the finished file by offset. Header words are big-endian: 1 at offset 4 turns version
  // $0002 into $0102 = 258, and 1 at offset 6 turns data offset $007c into $017c.
  auto with_byte = [&](size_t at, uint8_t value) {
    auto bytes = valid;
    bytes[at] = value;
    return bytes;
  };
  const char* bad = "Bad SID file header";
  // The $76 case brings 16 program bytes, since 118 + 8 = 126 would be too short a file. In the
  // flags, bit 0 means MUS, while bit 1 means BASIC in an RSID file ($02, status 4) and PSID
  // specific in a PSID file ($16, status 5). Flags $03 set both bits and end with status 3, so the
  // MUS test has to come before the BASIC one. The RSID load address $07e7 is one below $07e8,
  // which the summary test accepts.
  std::vector<RefusalCase> cases = {
      {"magic X", with_byte(0, 'X'), "The file starts with \"XSID\", not PSID or RSID.\n", bad, 1},
      {"magic lower case", with_byte(0, 'p'), "The file starts with \"pSID\", not PSID or RSID.\n", bad, 1},
      {"magic PSIX", with_byte(3, 'X'), "The file starts with \"PSIX\", not PSID or RSID.\n", bad, 1},
      {"magic unprintable", with_byte(1, 0), "The file starts with \"P\\x00ID\", not PSID or RSID.\n", bad, 1},
      {"version 0", make_psid(fields_with([](PsidFields& f) { f.version = 0; }), kProgram),
       "Header version 0 is not supported.\n", bad, 1},
      {"version 5", make_psid(fields_with([](PsidFields& f) { f.version = 5; }), kProgram),
       "Header version 5 is not supported.\n", bad, 1},
      {"version $0102", with_byte(4, 1), "Header version 258 is not supported.\n", bad, 1},
      {"v2 with offset $76",
       make_psid(fields_with([](PsidFields& f) { f.data_offset = 0x76; }), std::vector<uint8_t>(16)),
       "The data offset is $0076; a version 2 header has $007c.\n", bad, 1},
      {"v1 with offset $7c",
       make_psid(fields_with([](PsidFields& f) { f.version = 1, f.data_offset = 0x7c; }), kProgram),
       "The data offset is $007c; a version 1 header has $0076.\n", bad, 1},
      {"offset high byte set", with_byte(6, 1), "The data offset is $017c; a version 2 header has $007c.\n",
       bad, 1},
      // The songs field is 16 bits: 1 to 256 subtunes.
      {"songs 0", make_psid(fields_with([](PsidFields& f) { f.songs = 0; }), kProgram),
       "The header gives 0 subtunes; a tune has 1 to 256.\n", bad, 1},
      {"songs 257", make_psid(fields_with([](PsidFields& f) { f.songs = 0x101; }), kProgram),
       "The header gives 257 subtunes; a tune has 1 to 256.\n", bad, 1},
      {"songs $ff00", make_psid(fields_with([](PsidFields& f) { f.songs = 0xff00; }), kProgram),
       "The header gives 65280 subtunes; a tune has 1 to 256.\n", bad, 1},
      {"RSID at $07e7",
       make_psid(fields_with([](PsidFields& f) { f.magic = 'R', f.load_address = 0x07e7; }),
                 kProgram),
       "", "RSID standard violation", 2},
      {"RSID with embedded load address $0400",
       make_psid(fields_with([](PsidFields& f) { f.magic = 'R', f.load_address = 0,
                                                 f.embedded_load = 0x0400; }),
                 kProgram),
       "", "RSID standard violation", 2},
      {"MUS flag", make_psid(fields_with([](PsidFields& f) { f.flags = 0x15; }), kProgram),
       "", "MUS format not supported", 3},
      {"MUS and BASIC flags",
       make_psid(fields_with([](PsidFields& f) { f.magic = 'R', f.load_address = 0x0801,
                                                 f.flags = 0x03; }),
                 kProgram),
       "", "MUS format not supported", 3},
      {"RSID BASIC flag",
       make_psid(fields_with([](PsidFields& f) { f.magic = 'R', f.load_address = 0x0801,
                                                 f.flags = 0x02; }),
                 kProgram),
       "", "BASIC tunes not supported", 4},
      {"PSID specific flag", make_psid(fields_with([](PsidFields& f) { f.flags = 0x16; }), kProgram),
       "", "PSID tunes not supported", 5},
  };
  // A valid header cut at every field boundary, up to exactly 128 bytes.
  for (size_t len : {0, 1, 4, 6, 8, 10, 12, 14, 16, 22, 54, 86, 118, 120, 124, 127, 128})
    cases.push_back({"truncated", truncated(make_psid({}, std::vector<uint8_t>(64)), len),
                     "The file has " + std::to_string(len) + " bytes; a SID file has more than 128.\n", bad, 1});

  for (const auto& c : cases) {
    // The truncated cases share one label, so the trace adds the file size to tell them apart.
    SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(c.file.size()) + " bytes");
    const auto run = run_whole(quick_settings(), c.file);
    EXPECT_EQ(run.status, c.status);
    // The whole report is compared, so an extra line before the refusal fails the case. With an
    // empty reason the fatal line must stand alone.
    EXPECT_EQ(run.report, c.reason + "Fatal Error: " + c.message + "\n");
    EXPECT_TRUE(run.output.empty());
  }
}

struct SummaryCase {
  const char* label;
  std::vector<uint8_t> file;
  const char* summary;
};

TEST(SidFile, AcceptedHeadersPrintTheSummary) {
  const std::string long_name(40, 'N');
  // The end address is load address + program size - 1, as in $1000 + 8 - 1 = $1007. It isn't
  // reduced to 16 bits, so 17 bytes at $fff0 end at $10000. Of the 200000 bytes, 65536 - 124 =
  // 65412 are program, which gives $1000 + $ff84 - 1 = $10f83. The version 1 file has $03 $03 at
  // offset $76, where a version 2 header keeps its flags; read as flags, they would get it refused
  // as MUS.
  std::vector<SummaryCase> cases = {
      {"plain v2", make_psid({}, kProgram), "Test Tune, Tester, 2026 Test, $1000-$1007, 1 subtunes"},
      {"v1 with flag-like program bytes",
       make_psid(fields_with([](PsidFields& f) { f.version = 1, f.init_address = 0x1002; }),
                 {0x03, 0x03, 0x60, 0x60, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "Test Tune, Tester, 2026 Test, $1000-$100f, 1 subtunes"},
      {"embedded load address",
       make_psid(fields_with([](PsidFields& f) { f.load_address = 0, f.embedded_load = 0x2000,
                                                 f.init_address = 0x2000,
                                                 f.play_address = 0x2003; }),
                 kProgram),
       "Test Tune, Tester, 2026 Test, $2000-$2007, 1 subtunes"},
      {"RSID at $07e8",
       make_psid(fields_with([](PsidFields& f) { f.magic = 'R', f.load_address = 0x07e8,
                                                 f.init_address = 0x07e8, f.play_address = 0; }),
                 kProgram),
       "Test Tune, Tester, 2026 Test, $07e8-$07ef, 1 subtunes"},
      {"songs $0100", make_psid(fields_with([](PsidFields& f) { f.songs = 0x100; }), kProgram),
       "Test Tune, Tester, 2026 Test, $1000-$1007, 256 subtunes"},
      {"songs 255", make_psid(fields_with([](PsidFields& f) { f.songs = 0xff; }), kProgram),
       "Test Tune, Tester, 2026 Test, $1000-$1007, 255 subtunes"},
      {"empty strings",
       make_psid(fields_with([](PsidFields& f) { f.name = f.author = f.released = ""; }), kProgram),
       ", , , $1000-$1007, 1 subtunes"},
      {"data past $ffff is shown unwrapped",
       make_psid(fields_with([](PsidFields& f) { f.load_address = 0xfff0; }),
                 std::vector<uint8_t>(17, 0x60)),
       "Test Tune, Tester, 2026 Test, $fff0-$10000, 1 subtunes"},
      {"129 bytes", truncated(make_psid({}, std::vector<uint8_t>(64, 0x60)), 129),
       "Test Tune, Tester, 2026 Test, $1000-$1004, 1 subtunes"},
      {"200000 bytes: the first 65536 count",
       make_psid({}, std::vector<uint8_t>(200000 - 0x7c, 0x60)),
       "Test Tune, Tester, 2026 Test, $1000-$10f83, 1 subtunes"},
  };
  // 32 characters without a terminating zero, right before the author field.
  auto full_name = make_psid({}, kProgram);
  // The name field runs from $16 to $35. A reader that relied on a terminating zero would run on
  // into the author.
  std::fill_n(full_name.begin() + 0x16, 32, 'N');
  cases.push_back({"32-character name", full_name,
                   "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN, Tester, 2026 Test, $1000-$1007, 1 subtunes"});
  auto all_full = full_name;
  // 64 bytes from $36 fill author and released up to $75. One more would overwrite the flags at
  // $76 and change what the case tests.
  std::fill_n(all_full.begin() + 0x36, 64, 'A');
  cases.push_back({"three full strings", all_full,
                   "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN, AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA, "
                   "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA, $1000-$1007, 1 subtunes"});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto run = run_whole(quick_settings(2), c.file);
    // The status isn't checked, so a case such as the one past $ffff tests the header whatever the
    // later steps make of its program.
    EXPECT_EQ(testsupport::first_line(run.report), c.summary);
  }
}

// The image as a session reads it.
class Image : public ::testing::Test {
 protected:
  // Each call replaces the session and refreshes info_, so a test may load several files in turn.
  // The session is kept because tests also read the length and the image through it.
  void load(const std::vector<uint8_t>& bytes) {
    session_ = parsed_session(quick_settings(), bytes);
    info_ = session_->tune.info;
  }
  std::unique_ptr<relocation_test::Steps> session_;
  relocation::SidInfo info_{};
};

TEST_F(Image, HeaderValuesAreExtracted) {
  PsidFields f;
  // The two bytes differ, so reading them in the wrong order would show.
  f.load_address = 0x1234;
  f.init_address = 0x1300;
  f.play_address = 0x1306;
  f.songs = 0x0100;  // both bytes count
  load(make_psid(f, std::vector<uint8_t>(300)));
  EXPECT_EQ(info_.is_rsid, 0);
  EXPECT_EQ(info_.sid_version, 2);
  EXPECT_EQ(info_.data_offset, 0x7c);
  EXPECT_EQ(info_.load_address, 0x1234);
  EXPECT_EQ(info_.progsize, 300);
  EXPECT_EQ(info_.init_address, 0x1300);
  EXPECT_EQ(info_.play_address, 0x1306);
  EXPECT_EQ(info_.songs, 256);
  EXPECT_STREQ(info_.name, "Test Tune");
  EXPECT_STREQ(info_.author, "Tester");
  EXPECT_STREQ(info_.released, "2026 Test");
  // The length includes the header, 124 + 300 = 424, while progsize leaves it out.
  EXPECT_EQ(session_->tune.length, 0x7c + 300);
}

TEST_F(Image, EmbeddedLoadAddressAndZeroEntryPoints) {
  PsidFields f;
  f.magic = 'R';
  f.version = 1;
  f.load_address = 0;
  // The embedded address takes the first two bytes after the version 1 header, so the program
  // starts at $76 + 2 = $78 and progsize counts the 10 bytes from there. The file has 118 + 2 + 10
  // = 130 bytes, just above the minimum of 129.
  f.embedded_load = 0x0801;
  f.init_address = 0;
  f.play_address = 0;
  load(make_psid(f, std::vector<uint8_t>(10)));
  EXPECT_EQ(info_.is_rsid, 1);
  EXPECT_EQ(info_.data_offset, 0x78);
  EXPECT_EQ(info_.load_address, 0x0801);
  EXPECT_EQ(info_.progsize, 10);
  EXPECT_EQ(info_.init_address, 0x0801);  // 0 stands for the load address
  EXPECT_EQ(info_.play_address, 0);
}

TEST_F(Image, OnlyTheFirst64KiBAreRead) {
  std::vector<uint8_t> program(100000);
  // As 7 is odd, the pattern repeats only after 256 bytes, so an image shifted by a few bytes
  // wouldn't compare equal.
  for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 7);
  const auto file = make_psid({}, program);
  load(file);
  EXPECT_EQ(session_->tune.length, 65536);
  EXPECT_EQ(info_.progsize, 65536 - 0x7c);
  // An index into the image is an offset into the file, header included. The offsets in the header
  // patch cases rely on this.
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + 65536, session_->tune.image->begin()));
}

TEST_F(Image, EveryLengthFromTheMinimumKeepsProgsizeExact) {
  // Load address 0 puts two address bytes ahead of the 40 program bytes: 124 + 2 + 40 = 166 bytes,
  // with the data offset at $7e. Cut to 129 bytes, the file has a progsize of 3. The filler isn't
  // zero, so a zero at index 166 can't be program data.
  const auto full = make_psid(fields_with([](PsidFields& f) { f.load_address = 0; }),
                              std::vector<uint8_t>(40, 0xea));
  for (size_t len = 129; len <= full.size(); ++len) {
    load(truncated(full, len));
    EXPECT_EQ(info_.data_offset + info_.progsize, static_cast<int>(len));
  }
  // Bytes past the end of the file read as zero.
  EXPECT_EQ((*session_->tune.image)[full.size()], 0);
}

// The move is given as first address, last address and displacement. Offsets that the list of
// changes leaves out must keep the input's value.
struct PatchCase {
  const char* label;
  PsidFields fields;
  relocation::PageMove move;
  std::vector<std::pair<int, uint8_t>> changed;  // offset, new value
};

TEST(PatchHeader, MovesTheAddressesInsideTheMovedPages) {
  auto fields = [](uint16_t load, uint16_t init, uint16_t play) {
    PsidFields f;
    f.load_address = load;
    f.embedded_load = 0x1800;
    f.init_address = init;
    f.play_address = play;
    return f;
  };
  // Whole pages move, so just the high byte of an address changes. Header words have it first, at
  // $08, $0a and $0c; the embedded address is little-endian at $7c and has it at $7d. The sum
  // wraps: $f0 + $20 = $110 leaves $10. Init and play move only if they lie in the moved range, so
  // play at $11ff becomes $31ff when the range ends at $11ff, while $0fff and $e002 stay.
  const std::vector<PatchCase> cases = {
      {"all three", fields(0x1000, 0x1010, 0x1003), {0x1000, 0x10ff, 0x2000},
       {{0x08, 0x30}, {0x0a, 0x30}, {0x0c, 0x30}}},
      {"wraps modulo 256", fields(0xf000, 0xf100, 0xf203), {0xf000, 0xffff, 0x2000},
       {{0x08, 0x10}, {0x0a, 0x11}, {0x0c, 0x12}}},
      {"zero init and play stay zero", fields(0x1000, 0, 0), {0x1000, 0x10ff, 0xb000}, {{0x08, 0xc0}}},
      {"embedded load address", fields(0, 0x1800, 0x1803), {0x1800, 0x18ff, 0x1000},
       {{0x7d, 0x28}, {0x0a, 0x28}, {0x0c, 0x28}}},
      // Entries in code that init puts elsewhere, below and above the pages.
      {"init and play outside stay", fields(0x1000, 0x0fff, 0xe002), {0x1000, 0x11ff, 0x2000}, {{0x08, 0x30}}},
      {"play on the last moved page", fields(0x1000, 0x1000, 0x11ff), {0x1000, 0x11ff, 0x2000},
       {{0x08, 0x30}, {0x0a, 0x30}, {0x0c, 0x31}}},
      {"no displacement", fields(0, 0, 0), {0x1800, 0x18ff, 0}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto session = parsed_session(quick_settings(), make_psid(c.fields, kProgram));
    relocation::Image& patched = *session->relocated;
    const relocation::Image& image = *session->tune.image;
    patched = image;
    relocation::patch_header(patched, image, session->tune.info, c.move);
    // Built from the input plus the listed changes, and kept on the heap because an image holds at
    // least 64 KiB.
    auto expected = std::make_unique<relocation::Image>(image);
    for (const auto& [at, value] : c.changed) (*expected)[at] = value;
    // Going through the full file length catches a stray write as well as a missing one.
    for (int i = 0; i < session->tune.length; ++i)
      EXPECT_EQ(patched[i], (*expected)[i]) << "offset " << i;
  }
}

}  // namespace
