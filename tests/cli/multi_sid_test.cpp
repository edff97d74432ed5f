// End-to-end runs of tunes that play two or three SIDs (version 3 and 4 headers): the
// extra SIDs' registers verified like the first one's, the declared addresses and
// their refusals, and the output kinds (.prg, .bin, --output-format) against the SID
// output's data.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/psid.h"
#include "support/tune_golden.h"

namespace {

using testsupport::PsidFields;
using Bytes = std::vector<uint8_t>;

uint8_t lo(uint16_t address) { return static_cast<uint8_t>(address & 0xff); }
uint8_t hi(uint16_t address) { return static_cast<uint8_t>(address >> 8); }

// Notes read through a pointer at $fb/$fc go to every SID: a pointer left unrelocated
// reads other bytes and shows in the extra SIDs' registers as much as in the first's.
// `second` gets frequency low and the control register, `third` (which may be the
// second) frequency high and the volume. The extra entries send the pointer's page, a
// relocated value, to the second SID: to voice 2's pitch, or to voice 1's attack/decay.
constexpr uint16_t PLAY = 0x1003;
constexpr uint16_t PLAY_PITCH = 0x103b;
constexpr uint16_t PLAY_ATTACK = 0x1043;
Bytes multi_sid_tune(uint16_t second, uint16_t third) {
  const auto at = [](uint16_t base, int r) { return static_cast<uint16_t>(base + r); };
  return {
      0x4c, 0x06, 0x10,                                       // 1000  JMP init
      0x4c, 0x1c, 0x10,                                       // 1003  JMP play
      0xa9, 0x4c,                                             // 1006  init: LDA #<notes
      0x85, 0xfb,                                             // 1008  STA $fb
      0xa9, 0x10,                                             // 100a  LDA #>notes
      0x85, 0xfc,                                             // 100c  STA $fc
      0xa9, 0x0f,                                             // 100e  LDA #$0f
      0x8d, 0x18, 0xd4,                                       // 1010  STA $d418
      0x8d, lo(at(third, 0x18)), hi(at(third, 0x18)),         // 1013  STA third+$18
      0xa9, 0x00,                                             // 1016  LDA #$00
      0x8d, 0x4b, 0x10,                                       // 1018  STA index
      0x60,                                                   // 101b  RTS
      0xac, 0x4b, 0x10,                                       // 101c  play: LDY index
      0xb1, 0xfb,                                             // 101f  LDA ($fb),Y
      0x8d, 0x00, 0xd4,                                       // 1021  STA $d400
      0x8d, lo(second), hi(second),                           // 1024  STA second+$00
      0xc8,                                                   // 1027  INY
      0xb1, 0xfb,                                             // 1028  LDA ($fb),Y
      0x8d, 0x01, 0xd4,                                       // 102a  STA $d401
      0x8d, lo(at(second, 0x04)), hi(at(second, 0x04)),       // 102d  STA second+$04
      0x8d, lo(at(third, 0x01)), hi(at(third, 0x01)),         // 1030  STA third+$01
      0xc8,                                                   // 1033  INY
      0x98,                                                   // 1034  TYA
      0x29, 0x07,                                             // 1035  AND #$07
      0x8d, 0x4b, 0x10,                                       // 1037  STA index
      0x60,                                                   // 103a  RTS
      0xa5, 0xfc,                                             // 103b  pitch: LDA $fc
      0x8d, lo(at(second, 0x08)), hi(at(second, 0x08)),       // 103d  STA second+$08
      0x4c, 0x1c, 0x10,                                       // 1040  JMP play
      0xa5, 0xfc,                                             // 1043  attack: LDA $fc
      0x8d, lo(at(second, 0x05)), hi(at(second, 0x05)),       // 1045  STA second+$05
      0x4c, 0x1c, 0x10,                                       // 1048  JMP play
      0x00,                                                   // 104b  index: .byte $00
      // 104c  notes: four frequencies, low byte first
      0x31, 0x1c, 0x9f, 0x1f, 0x61, 0x25, 0x1e, 0x2a,
  };
}

PsidFields multi_sid_fields(uint16_t version, uint8_t second, uint8_t third, uint16_t play = PLAY) {
  PsidFields fields;
  fields.version = version;
  fields.second_sid = second;
  fields.third_sid = third;
  fields.play_address = play;
  return fields;
}

struct Relocation {
  testsupport::ToolRun run;
  bool written;
  Bytes output;
};

// Relocates `sid` into dir/`output_name` with `options`.
Relocation relocate(const Bytes& sid, std::vector<std::string> options,
                    const std::string& output_name = "out.sid") {
  const std::string dir = testsupport::scratch_dir();
  const std::string output = dir + "/" + output_name;
  options.push_back(testsupport::write_in(dir, "in.sid", sid));
  options.push_back(output);
  Relocation r{testsupport::run_tool(options), testsupport::file_exists(output), {}};
  if (r.written) r.output = testsupport::read_file(output);
  return r;
}

constexpr size_t V2 = 0x7c;
size_t at(uint16_t address) { return V2 + address - 0x1000; }

// The input with the relocation to page $30 applied: the header's addresses, the free
// region $31-$9f, every high byte of an address inside the tune and the pointer's move
// to $80/$81 (the extra entries never run, so their bytes stay). Version, flags and the
// SID bytes stay.
Bytes relocated_to_30(Bytes file) {
  for (size_t header : {0x08, 0x0a, 0x0c}) file[header] = 0x30;
  file[0x78] = 0x31;
  file[0x79] = 0x6f;
  for (uint16_t high : {0x1002, 0x1005, 0x100b, 0x101a, 0x101e, 0x1039}) file[at(high)] = 0x30;
  for (uint16_t zp : {0x1009, 0x1020, 0x1029}) file[at(zp)] = 0x80;
  file[at(0x100d)] = 0x81;
  return file;
}

TEST(MultiSid, TwoAndThreeSidTunesRelocateAndVerifyEverySid) {
  const struct {
    const char* golden;
    Bytes input;
  } cases[] = {
      {"two_sids", testsupport::make_psid(multi_sid_fields(3, 0x42, 0), multi_sid_tune(0xd420, 0xd420))},
      {"three_sids",
       testsupport::make_psid(multi_sid_fields(4, 0x50, 0xe0), multi_sid_tune(0xd500, 0xde00))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    const Relocation r = relocate(c.input, {"-p", "30", "--frames", "8"});
    EXPECT_EQ(r.run.status, 0);
    testsupport::expect_golden(c.golden, r.run.out);
    EXPECT_EQ(r.output, relocated_to_30(c.input));
  }
}

TEST(MultiSid, ExtraSidWrittenDifferentlyAfterRelocation) {
  // Voice 2 of the second SID out of tune in every frame: 4 of 5 states x 6 voices, 13%.
  const Bytes pitch = testsupport::make_psid(multi_sid_fields(3, 0x42, 0, PLAY_PITCH),
                                             multi_sid_tune(0xd420, 0xd420));
  const Relocation tolerated = relocate(pitch, {"-p", "30", "--frames", "4", "-t", "20"});
  EXPECT_EQ(tolerated.run.status, 64);
  EXPECT_NE(tolerated.run.out.find("Bad pitches:               4, 13% (first at 0.02 s)\n"), std::string::npos)
      << tolerated.run.out;
  EXPECT_TRUE(tolerated.written);

  // Any other register of an extra SID is a wrong state, named by its full address.
  const struct {
    const char* label;
    uint8_t second, third;
    uint16_t base;
    const char* report;
  } cases[] = {
      {"second at $d420", 0x42, 0, 0xd420,
       "Wrong SID state! At time 0, $d425 should be $10, but the relocated code has written $30.\n"},
      {"second at $dfe0", 0xfe, 0x50, 0xdfe0,
       "Wrong SID state! At time 0, $dfe5 should be $10, but the relocated code has written $30.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes input = testsupport::make_psid(multi_sid_fields(4, c.second, c.third, PLAY_ATTACK),
                                               multi_sid_tune(c.base, c.base));
    const Relocation r = relocate(input, {"-p", "30", "--frames", "4"});
    EXPECT_EQ(r.run.status, 10);
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(r.run.out.ends_with(c.report)) << r.run.out;
  }
}

TEST(MultiSid, UndeclaredSidsAreNotCompared) {
  // The tune writes its page to $d425 differently after relocation; only a declared
  // SID at $d420 makes that a failure.
  const struct {
    const char* label;
    uint16_t version;
    uint8_t second, third;
    const char* sids;  // the summary line's end
    int status;
  } cases[] = {
      {"declared", 3, 0x42, 0, "1 subtunes, 2 SIDs at $d400 $d420", 10},
      {"version 2 has no $7a", 2, 0x42, 0, "1 subtunes", 0},
      {"odd byte", 3, 0x43, 0, "1 subtunes", 0},
      {"below the window", 3, 0x40, 0, "1 subtunes", 0},
      {"between the windows", 3, 0x80, 0, "1 subtunes", 0},
      {"$ff", 3, 0xff, 0, "1 subtunes", 0},
      {"only as the third", 4, 0x00, 0x42, "1 subtunes, 2 SIDs at $d400 $d420", 10},
      {"third invalid", 4, 0xe0, 0x41, "1 subtunes, 2 SIDs at $d400 $de00", 0},
      {"third equal to the second", 4, 0xe0, 0xe0, "1 subtunes, 2 SIDs at $d400 $de00", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Bytes input = testsupport::make_psid(multi_sid_fields(c.version, c.second, c.third, PLAY_ATTACK),
                                               multi_sid_tune(0xd420, 0xd420));
    // The flat comparison is what is tested here: on a C64 an undeclared SID's window
    // mirrors the first SID, which the player check hears.
    const Relocation r = relocate(input, {"-p", "30", "--frames", "4", "--player-check", "0"});
    EXPECT_EQ(r.run.status, c.status);
    EXPECT_TRUE(testsupport::first_line(r.run.out).ends_with(c.sids)) << r.run.out;
    // Writes anywhere in the SIDs' windows are never out of bounds.
    EXPECT_EQ(r.run.out.find("out of bounds"), std::string::npos) << r.run.out;
  }
}

TEST(MultiSid, RelocationRangeOverASidStops) {
  // A tune at $e000 whose -r range reaches down over a SID at $de00.
  const Bytes program = {0x60, 0xea, 0xea, 0x60, 0, 0, 0, 0};  // init: RTS; play: RTS
  PsidFields fields = multi_sid_fields(3, 0xe0, 0);
  fields.load_address = fields.init_address = 0xe000;
  fields.play_address = 0xe003;
  const Relocation over = relocate(testsupport::make_psid(fields, program), {"-p", "40", "-r", "de-e0"});
  EXPECT_EQ(over.run.status, 12);
  EXPECT_FALSE(over.written);
  EXPECT_TRUE(over.run.out.ends_with(
      "Fatal Error: The relocation range ($de00-$e0ff) would overlap the SID at $de00-$de1f.\n"))
      << over.run.out;
  // Without that SID the same range is fine.
  fields.second_sid = 0;
  const Relocation plain = relocate(testsupport::make_psid(fields, program), {"-p", "40", "-r", "de-e0"});
  EXPECT_EQ(plain.run.status, 0) << plain.run.out;
}

// --- output kinds ---

TEST(OutputKinds, ProgramAndRawOutputHoldTheSidOutputsData) {
  for (const bool embedded : {false, true}) {
    SCOPED_TRACE(embedded ? "load address in the data" : "load address in the header");
    PsidFields fields = multi_sid_fields(3, 0x42, 0);
    if (embedded) fields.load_address = 0;
    const Bytes input = testsupport::make_psid(fields, multi_sid_tune(0xd420, 0xd420));
    const std::vector<std::string> options = {"-p", "30", "--frames", "8"};
    const Relocation sid = relocate(input, options);
    ASSERT_EQ(sid.run.status, 0);
    const size_t data = embedded ? V2 + 2 : V2;
    const Bytes bin(sid.output.begin() + static_cast<std::ptrdiff_t>(data), sid.output.end());
    Bytes prg(bin.size() + 2);
    prg[1] = 0x30;  // load address $3000, little-endian
    std::copy(bin.begin(), bin.end(), prg.begin() + 2);

    const struct {
      const char* name;
      std::vector<std::string> format;
      const Bytes& expected;
    } cases[] = {
        {"out.prg", {}, prg},
        {"OUT.PRG", {}, prg},
        {"out.bin", {}, bin},
        {"out.Bin", {}, bin},
        {"out.sid", {"--output-format", "prg"}, prg},
        {"out.prg", {"--output-format", "bin"}, bin},
        {"out.prg", {"--output-format", "sid"}, sid.output},
        {"out.prg", {"--output-format", "prg", "--output-format", "sid"}, sid.output},
        {"out.dat", {"--output-format=BIN"}, bin},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::string> all = options;
      all.insert(all.end(), c.format.begin(), c.format.end());
      const Relocation r = relocate(input, all, c.name);
      EXPECT_EQ(r.run.status, 0);
      EXPECT_EQ(r.run.out, sid.run.out);
      EXPECT_EQ(r.output, c.expected);
    }
  }
}

TEST(OutputKinds, UnknownFormatIsAnInvalidOption) {
  const Bytes input = testsupport::make_psid(multi_sid_fields(3, 0x42, 0), multi_sid_tune(0xd420, 0xd420));
  const Relocation r = relocate(input, {"--output-format", "raw"}, "out.prg");
  EXPECT_EQ(r.run.status, 6);
  EXPECT_EQ(r.run.out, "Fatal Error: Invalid output format (should be sid, prg or bin)\n");
  EXPECT_FALSE(r.written);
}

TEST(RelocatedTune, SummaryNamesAMissingPlayAddress) {
  PsidFields fields = multi_sid_fields(2, 0, 0, 0);
  const Bytes input = testsupport::make_psid(fields, multi_sid_tune(0xd420, 0xd420));
  const Relocation r = relocate(input, {"-p", "30", "--frames", "0"});
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(testsupport::last_line(r.run.out),
            "Relocated tune: $3000-$3053, init $3000, play none, zero page 80-81");
}

}  // namespace
