// Headers with extra SIDs, the output kinds and the relocated tune's zero-page text:
// what the header bytes $7a/$7b declare in each version, which kind a name or option
// picks, the bytes of each kind, and the ranges of used zero-page addresses.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "relocation/output_kind.h"
#include "relocation/session_helpers.h"
#include "relocation/sidfile.h"
#include "relocation/tune_summary.h"
#include "support/psid.h"

namespace {

using relocation::OutputKind;
using relocation_test::parsed_session;
using relocation_test::quick_settings;
using testsupport::make_psid;
using testsupport::PsidFields;

// RTS at offsets 0 and 3, where the default fields put init and play, with NOPs between: the tune
// does nothing, so a case depends on its header alone.
const std::vector<uint8_t> kProgram = {0x60, 0xea, 0xea, 0x60, 0, 0, 0, 0};

// The byte supplies the two middle digits of the address, so $42 gives $d420 and $fe gives $dfe0.
// The cases sit at the edges of the windows $42-$7e and $e0-$fe: an odd byte, or one outside both,
// must give 0 and not a rounded address.
TEST(MultiSid, DeclaredAddressesAreEvenBytesOfTheTwoWindows) {
  struct Case {
    uint8_t byte;
    uint16_t address;  // 0: no SID
  };
  const Case cases[] = {
      {0x00, 0},      {0x40, 0},      {0x41, 0},      {0x42, 0xd420}, {0x43, 0},
      {0x50, 0xd500}, {0x7e, 0xd7e0}, {0x7f, 0},      {0x80, 0},      {0xdf, 0},
      {0xe0, 0xde00}, {0xfe, 0xdfe0}, {0xff, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(relocation::declared_sid_address(c.byte), c.address);
  }
}

TEST(MultiSid, VersionDecidesWhichBytesCount) {
  struct Case {
    const char* label;
    uint16_t version;
    uint8_t second, third;
    int count;
    std::array<uint16_t, 3> addresses;
  };
  // The first SID is $d400 in every row, and a slot without a SID stays 0. A third byte that
  // repeats the second adds no chip: $42 twice in version 4 gives a count of 2, not 3.
  const Case cases[] = {
      {"version 2 ignores both", 2, 0x42, 0x44, 1, {0xd400, 0, 0}},
      {"version 3 ignores the third", 3, 0x42, 0x44, 2, {0xd400, 0xd420, 0}},
      {"version 4 takes both", 4, 0x50, 0xe0, 3, {0xd400, 0xd500, 0xde00}},
      {"third equal to the second", 4, 0x42, 0x42, 2, {0xd400, 0xd420, 0}},
      {"invalid second, version 3", 3, 0x41, 0x00, 1, {0xd400, 0, 0}},
      // The third is read on its own: an invalid second leaves a valid third alone.
      {"invalid second, valid third", 4, 0x80, 0x44, 2, {0xd400, 0xd440, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Fresh fields for each case, so that no SID byte carries over from the row before.
    PsidFields f;
    f.version = c.version;
    f.second_sid = c.second;
    f.third_sid = c.third;
    const auto session = parsed_session(quick_settings(), make_psid(f, kProgram));
    EXPECT_EQ(session->tune.info.sid_version, c.version);
    EXPECT_EQ(session->tune.info.sid_count, c.count);
    EXPECT_EQ(session->tune.info.sid_addresses, c.addresses);
  }
}

TEST(OutputKinds, ForcedKindWinsOverTheExtension) {
  struct Case {
    const char* name;
    // With nullopt the file name alone decides.
    std::optional<OutputKind> forced;
    OutputKind kind;
  };
  // Only the ending of the last path component counts, in either case: out.prg.sid is a sid, and
  // the dot in dir.prg/out belongs to the directory. A name without an extension falls back to
  // sid.
  const Case cases[] = {
      {"out.sid", std::nullopt, OutputKind::sid},
      {"out.prg", std::nullopt, OutputKind::prg},
      {"dir/OUT.PRG", std::nullopt, OutputKind::prg},
      {"out.Bin", std::nullopt, OutputKind::bin},
      {"out", std::nullopt, OutputKind::sid},
      {"out.prg.sid", std::nullopt, OutputKind::sid},
      {"dir.prg/out", std::nullopt, OutputKind::sid},
      {"out.sid", OutputKind::prg, OutputKind::prg},
      {"out.prg", OutputKind::sid, OutputKind::sid},
      {"out.prg", OutputKind::bin, OutputKind::bin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(relocation::output_kind_for(c.name, c.forced), c.kind);
  }
  EXPECT_EQ(relocation::output_kind_named("PRG"), OutputKind::prg);
  EXPECT_EQ(relocation::output_kind_named("bin"), OutputKind::bin);
  EXPECT_EQ(relocation::output_kind_named("sid"), OutputKind::sid);
  // An unknown or empty name gives nullopt here, whereas output_kind_for falls back to sid for a
  // name without an extension.
  EXPECT_EQ(relocation::output_kind_named("raw"), std::nullopt);
  EXPECT_EQ(relocation::output_kind_named(""), std::nullopt);
}

TEST(OutputKinds, ProgramFileStartsWithTheLoadAddressLittleEndian) {
  const std::vector<uint8_t> data = {0x60, 0xea, 0xea, 0x60, 1, 2, 3, 4};
  PsidFields header_load;
  header_load.load_address = 0x3000;
  const auto from_header = make_psid(header_load, data);
  // A load address of 0 in the header means that the data itself begins with the address, low byte
  // first. Those two bytes must appear once in the prg output and not at all in the bin output.
  PsidFields embedded;
  embedded.load_address = 0;
  embedded.embedded_load = 0x3000;
  const auto from_data = make_psid(embedded, data);
  // A version 1 header is shorter than that of version 2, so a fixed data offset would cut into
  // the program or leave header bytes before it.
  PsidFields v1 = header_load;
  v1.version = 1;
  const auto version_1 = make_psid(v1, data);

  // $3000 with its low byte first.
  std::vector<uint8_t> prg = {0x00, 0x30};
  prg.insert(prg.end(), data.begin(), data.end());
  for (const auto* file : {&from_header, &from_data, &version_1}) {
    EXPECT_EQ(relocation::output_bytes(OutputKind::prg, *file), prg);
    EXPECT_EQ(relocation::output_bytes(OutputKind::bin, *file), data);
    EXPECT_EQ(relocation::output_bytes(OutputKind::sid, *file), *file);
  }
}

TEST(RelocatedTune, ZeroPageRanges) {
  struct Case {
    std::vector<int> used;
    const char* text;
  };
  // Two neighbours already make a range (80-81), while addresses with a gap of one stay apart (10
  // 12 14). The row ending in $ff checks that a run reaching the last address is still closed and
  // printed.
  const Case cases[] = {
      {{}, "none"},
      {{0xf0, 0xf1, 0xf2, 0xf3, 0xf8}, "f0-f3 f8"},
      {{0x02}, "02"},
      {{0x80, 0x81, 0xfe, 0xff}, "80-81 fe-ff"},
      {{0x10, 0x12, 0x14}, "10 12 14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<bool, 256> used{};
    for (int a : c.used) used[static_cast<size_t>(a)] = true;
    EXPECT_EQ(relocation::zero_page_ranges(used), c.text);
  }
}

}  // namespace
