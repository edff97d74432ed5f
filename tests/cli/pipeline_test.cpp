// End-to-end runs of the built tool on small hand-assembled tunes: what is relocated,
// the reports of the analysis, the verification and the free region, the exit status,
// and that the output file appears whole or not at all. Stdout is compared as a whole
// with golden text in tests/cli/golden/.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "relocation/player_check.h"
#include "support/psid.h"
#include "support/tunes.h"
#include "support/tune_golden.h"

namespace {

using testsupport::PsidFields;
using testsupport::folder_entries;
using testsupport::contradiction_tune;
using Bytes = std::vector<uint8_t>;

// A table pointer at $fb/$fc set by init and read through by play; the table's page
// is the only relocated immediate.
Bytes pointer_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x19, 0x10,  // 1003  JMP play
      0xa9, 0x30,        // 1006  init: LDA #<notes
      0x85, 0xfb,        // 1008  STA $fb
      0xa9, 0x10,        // 100a  LDA #>notes
      0x85, 0xfc,        // 100c  STA $fc
      0xa9, 0x0f,        // 100e  LDA #$0f
      0x8d, 0x18, 0xd4,  // 1010  STA $d418
      0xa9, 0x00,        // 1013  LDA #$00
      0x8d, 0x2f, 0x10,  // 1015  STA index
      0x60,              // 1018  RTS
      0xac, 0x2f, 0x10,  // 1019  play: LDY index
      0xb1, 0xfb,        // 101c  LDA ($fb),Y
      0x8d, 0x00, 0xd4,  // 101e  STA $d400
      0xc8,              // 1021  INY
      0xb1, 0xfb,        // 1022  LDA ($fb),Y
      0x8d, 0x01, 0xd4,  // 1024  STA $d401
      0xc8,              // 1027  INY
      0x98,              // 1028  TYA
      0x29, 0x07,        // 1029  AND #$07  ; four notes, then from the start
      0x8d, 0x2f, 0x10,  // 102b  STA index
      0x60,              // 102e  RTS
      0x00,              // 102f  index: .byte $00
      // 1030  notes: four frequencies, low byte first
      0x31, 0x1c, 0x9f, 0x1f, 0x61, 0x25, 0x1e, 0x2a,
  };
}

// Zero-page variables $40-$42; play indexes them with an X that has no sources, so
// LDA $40,X addresses {$40, $41} and INC $41,X {$41, $42}: one class through $41.
Bytes classes_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x12, 0x10,  // 1003  JMP play
      0xa9, 0x00,        // 1006  init: LDA #$00
      0x85, 0x40,        // 1008  STA $40
      0x85, 0x41,        // 100a  STA $41
      0x85, 0x42,        // 100c  STA $42
      0x8d, 0x23, 0x10,  // 100e  STA frame
      0x60,              // 1011  RTS
      0xad, 0x23, 0x10,  // 1012  play: LDA frame
      0x29, 0x01,        // 1015  AND #$01
      0xaa,              // 1017  TAX
      0xb5, 0x40,        // 1018  LDA $40,X
      0x8d, 0x00, 0xd4,  // 101a  STA $d400
      0xf6, 0x41,        // 101d  INC $41,X
      0xee, 0x23, 0x10,  // 101f  INC frame
      0x60,              // 1022  RTS
      0x00,              // 1023  frame: .byte $00
  };
}

// The pointer tune with extra entry points that also send the pointer's page, a value
// that is relocated, to a SID register: the relocated tune then writes another value.
constexpr uint16_t MISMATCH_INIT = 0x1000;
constexpr uint16_t MISMATCH_INIT_MARK = 0x1014;     // page as pitch once, after init
constexpr uint16_t MISMATCH_PLAY = 0x1003;
constexpr uint16_t MISMATCH_PLAY_PITCH = 0x103c;    // ... as voice 3's pitch every frame
constexpr uint16_t MISMATCH_PLAY_PULSE = 0x1044;    // ... as voice 1's pulse width
constexpr uint16_t MISMATCH_PLAY_CONTROL = 0x104c;  // ... as voice 1's control register
Bytes mismatch_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x26, 0x10,  // 1003  JMP play
      0xa9, 0x55,        // 1006  init: LDA #<notes
      0x85, 0xfb,        // 1008  STA $fb
      0xa9, 0x10,        // 100a  LDA #>notes
      0x85, 0xfc,        // 100c  STA $fc
      0xa9, 0x00,        // 100e  common: LDA #$00
      0x8d, 0x54, 0x10,  // 1010  STA index
      0x60,              // 1013  RTS
      0xa9, 0x55,        // 1014  mark: LDA #<notes
      0x85, 0xfb,        // 1016  STA $fb
      0xa9, 0x10,        // 1018  LDA #>notes
      0x85, 0xfc,        // 101a  STA $fc
      0x8d, 0x01, 0xd4,  // 101c  STA $d401
      0xa0, 0x00,        // 101f  LDY #$00
      0xb1, 0xfb,        // 1021  LDA ($fb),Y  ; the pointer is in use before any play call
      0x4c, 0x0e, 0x10,  // 1023  JMP common
      0xac, 0x54, 0x10,  // 1026  play: LDY index
      0xb1, 0xfb,        // 1029  LDA ($fb),Y
      0x8d, 0x00, 0xd4,  // 102b  STA $d400
      0xc8,              // 102e  INY
      0xb1, 0xfb,        // 102f  LDA ($fb),Y
      0x8d, 0x01, 0xd4,  // 1031  STA $d401
      0xc8,              // 1034  INY
      0x98,              // 1035  TYA
      0x29, 0x07,        // 1036  AND #$07
      0x8d, 0x54, 0x10,  // 1038  STA index
      0x60,              // 103b  RTS
      0xa5, 0xfc,        // 103c  pitch: LDA $fc
      0x8d, 0x0f, 0xd4,  // 103e  STA $d40f
      0x4c, 0x26, 0x10,  // 1041  JMP play
      0xa5, 0xfc,        // 1044  pulse: LDA $fc
      0x8d, 0x03, 0xd4,  // 1046  STA $d403
      0x4c, 0x26, 0x10,  // 1049  JMP play
      0xa5, 0xfc,        // 104c  control: LDA $fc
      0x8d, 0x04, 0xd4,  // 104e  STA $d404
      0x4c, 0x26, 0x10,  // 1051  JMP play
      0x00,              // 1054  index: .byte $00
      // 1055  notes
      0x31, 0x1c, 0x9f, 0x1f, 0x61, 0x25, 0x1e, 0x2a,
  };
}

// Writes around the memory map, and a zero-page read of an address nobody writes.
Bytes out_of_bounds_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x28, 0x10,  // 1003  JMP play
      0xa9, 0x37,        // 1006  init: LDA #$37
      0x85, 0x01,        // 1008  STA $01    ; processor port: a single address
      0x8d, 0x00, 0xc0,  // 100a  STA $c000
      0x8d, 0x01, 0xc0,  // 100d  STA $c001
      0x8d, 0x02, 0xc0,  // 1010  STA $c002  ; one group
      0x8d, 0x00, 0xd4,  // 1013  STA $d400
      0x8d, 0x1f, 0xd4,  // 1016  STA $d41f  ; SID registers: never reported
      0x8d, 0x20, 0xd4,  // 1019  STA $d420  ; a second SID's place: never reported either
      0x8d, 0xff, 0x0f,  // 101c  STA $0fff  ; just below the data
      0x8d, 0x29, 0x10,  // 101f  STA $1029  ; just above it
      0xa5, 0xfd,        // 1022  LDA $fd    ; read, never written
      0x8d, 0x01, 0xd4,  // 1024  STA $d401
      0x60,              // 1027  RTS
      0x60,              // 1028  play: RTS
  };
}

// Init reads one byte of every page but its own and the fixed ones it need not touch.
Bytes every_page_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x22, 0x10,  // 1003  JMP play
      0xa9, 0x00,        // 1006  init: LDA #$00
      0x85, 0xfb,        // 1008  STA $fb
      0xa0, 0x00,        // 100a  LDY #$00
      0xa2, 0x11,        // 100c  LDX #$11
      0x86, 0xfc,        // 100e  up: STX $fc   ; pages $11-$ff
      0xb1, 0xfb,        // 1010  LDA ($fb),Y
      0xe8,              // 1012  INX
      0xd0, 0xf9,        // 1013  BNE up
      0xa2, 0xf4,        // 1015  LDX #$f4
      0x8a,              // 1017  low: TXA      ; pages $04-$0f
      0x38,              // 1018  SEC
      0xe9, 0xf0,        // 1019  SBC #$f0
      0x85, 0xfc,        // 101b  STA $fc
      0xb1, 0xfb,        // 101d  LDA ($fb),Y
      0xe8,              // 101f  INX
      0xd0, 0xf5,        // 1020  BNE low
      0x60,              // 1022  play: RTS
  };
}

// Runs that stop early: play ends in BRK; the other entries serve as init or play.
constexpr uint16_t STOP_INIT_LAX = 0x1012;
constexpr uint16_t STOP_INIT_JAM = 0x1015;
constexpr uint16_t STOP_PLAY_LOOP = 0x1016;
Bytes early_stop_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x0c, 0x10,  // 1003  JMP play
      0xa9, 0x0f,        // 1006  init: LDA #$0f
      0x8d, 0x18, 0xd4,  // 1008  STA $d418
      0x60,              // 100b  RTS
      0xa9, 0x11,        // 100c  play: LDA #$11
      0x8d, 0x00, 0xd4,  // 100e  STA $d400
      0x00,              // 1011  BRK
      0xa7, 0xfb,        // 1012  lax: LAX $fb   ; undocumented
      0x60,              // 1014  RTS
      0x02,              // 1015  jam: JAM
      0x4c, 0x16, 0x10,  // 1016  loop: JMP loop
  };
}

Bytes padded(Bytes program, size_t size) {
  program.resize(size, 0);
  return program;
}

Bytes psid(const Bytes& program, PsidFields fields = {}) {
  return testsupport::make_psid(fields, program);
}

PsidFields entries(uint16_t init, uint16_t play) {
  PsidFields fields;
  fields.init_address = init;
  fields.play_address = play;
  return fields;
}

struct Relocation {
  testsupport::ToolRun run;
  std::string dir;
  std::string output_path;
  bool written;
  Bytes output;
};

// Writes `sid` into a scratch folder and relocates it with `options`.
Relocation relocate(const Bytes& sid, std::vector<std::string> options) {
  Relocation r;
  r.dir = testsupport::scratch_dir();
  const std::string input = r.dir + "/in.sid";
  r.output_path = r.dir + "/out.sid";
  testsupport::write_file(input, sid);
  // A second of the C64 player is enough for these tunes, whose play loops are a few frames.
  if (relocation::player_check_available()) options.insert(options.begin(), {"--player-check", "1"});
  options.push_back(input);
  options.push_back(r.output_path);
  r.run = testsupport::run_tool(options);
  r.written = testsupport::file_exists(r.output_path);
  if (r.written) r.output = testsupport::read_file(r.output_path);
  return r;
}

using Changes = std::vector<std::pair<size_t, uint8_t>>;  // file offset, new value

// The input file with `changes` applied.
Bytes patched(Bytes file, const Changes& changes) {
  for (const auto& [at, value] : changes) file[at] = value;
  return file;
}

constexpr size_t V2 = 0x7c;  // file offset of program byte 0 in a version 2 file

size_t at(uint16_t address) { return V2 + address - 0x1000; }

// Header: load, init and play address high bytes, free region.
Changes header(uint8_t page, uint8_t free_start, uint8_t free_pages) {
  return {{0x08, page}, {0x0a, page}, {0x0c, page}, {0x78, free_start}, {0x79, free_pages}};
}

// --- relocation of code, data and zero page ---

TEST(Pipeline, PointerMovesFromFbToStartOfZeroPageRange) {
  const Bytes input = psid(pointer_tune());
  const Relocation r = relocate(input, {"-v", "-p", "30", "--frames", "16"});
  EXPECT_EQ(r.run.status, 0);
  testsupport::expect_golden("pointer_v", r.run.out);
  auto changes = header(0x30, 0x31, 0x6f);
  for (uint16_t hi : {0x1002, 0x1005, 0x100b, 0x1017, 0x101b, 0x102d})
    changes.push_back({at(hi), 0x30});
  for (uint16_t lo : {0x1009, 0x101d, 0x1023}) changes.push_back({at(lo), 0x80});
  changes.push_back({at(0x100d), 0x81});
  EXPECT_EQ(r.output, patched(input, changes));
}

TEST(Pipeline, VeryVerboseTracesConstraints) {
  const Relocation r = relocate(psid(pointer_tune()), {"-vv", "-p", "30", "--frames", "16"});
  EXPECT_EQ(r.run.status, 0);
  testsupport::expect_golden("pointer_vv", r.run.out);
}

TEST(Pipeline, KeepLeavesZeroPageBytes) {
  const Bytes input = psid(pointer_tune());
  const Relocation r = relocate(input, {"-v", "-k", "-p", "30", "--frames", "16"});
  EXPECT_EQ(r.run.status, 0);
  testsupport::expect_golden("pointer_keep_v", r.run.out);
  auto changes = header(0x30, 0x31, 0x6f);
  for (uint16_t hi : {0x1002, 0x1005, 0x100b, 0x1017, 0x101b, 0x102d})
    changes.push_back({at(hi), 0x30});
  EXPECT_EQ(r.output, patched(input, changes));
}

TEST(Pipeline, ClassesJoinedThroughASharedAddressMoveTogether) {
  const Bytes input = psid(classes_tune(), entries(0x1000, 0x1003));
  const Relocation r = relocate(input, {"-v", "-p", "30", "-z", "90-ff", "--frames", "16"});
  EXPECT_EQ(r.run.status, 0);
  testsupport::expect_golden("classes_v", r.run.out);
  auto changes = header(0x30, 0x31, 0x6f);
  for (uint16_t hi : {0x1002, 0x1005, 0x1010, 0x1014, 0x1021}) changes.push_back({at(hi), 0x30});
  changes.insert(changes.end(), {{at(0x1009), 0x90}, {at(0x100b), 0x91}, {at(0x100d), 0x92},
                                 {at(0x1019), 0x90}, {at(0x101e), 0x91}});
  EXPECT_EQ(r.output, patched(input, changes));
}

TEST(Pipeline, ClassThatDoesNotFitStopsAndKeepsThePreviousOutput) {
  const Bytes input = psid(classes_tune());
  const std::string dir = testsupport::scratch_dir();
  const std::string in = dir + "/in.sid";
  const std::string out = dir + "/out.sid";
  testsupport::write_file(in, input);
  testsupport::write_file(out, {'o', 'l', 'd'});
  const testsupport::ToolRun run =
      testsupport::run_tool({"-v", "-z", "80-81", "--frames", "16", in, out});
  EXPECT_EQ(run.status, 9);
  testsupport::expect_golden("classes_nofit_v", run.out);
  EXPECT_EQ(testsupport::read_file(out), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(folder_entries(dir).size(), 2u) << "a temporary file was left behind";
}

TEST(Pipeline, NoSolutionKeepsTheBitsSoFar) {
  const Relocation r = relocate(psid(contradiction_tune()), {"-p", "30", "--frames", "4"});
  EXPECT_EQ(r.run.status, 32 | 8);
  EXPECT_FALSE(r.written);
  testsupport::expect_golden("no_solution", r.run.out);
}

// --- verification ---

struct VerifyCase {
  const char* golden;
  uint16_t init, play;
  std::vector<std::string> options;
  int status;
  bool written;
};

TEST(Pipeline, VerificationVerdicts) {
  const VerifyCase cases[] = {
      // One voice out of tune after init only: 1 of 600 samples rounds to 0%.
      {"pitch_once", MISMATCH_INIT_MARK, MISMATCH_PLAY, {"--frames", "199"}, 64, true},
      {"pitch_once_t0", MISMATCH_INIT_MARK, MISMATCH_PLAY, {"--frames", "199", "-t", "0"}, 74,
       false},
      {"pitch_frames0", MISMATCH_INIT_MARK, MISMATCH_PLAY, {"--frames", "0"}, 74, false},
      {"pitch_often", MISMATCH_INIT, MISMATCH_PLAY_PITCH, {"--frames", "9"}, 74, false},
      {"pitch_often_f", MISMATCH_INIT, MISMATCH_PLAY_PITCH, {"--frames", "9", "-f"}, 64 | 128, true},
      {"pulse", MISMATCH_INIT, MISMATCH_PLAY_PULSE, {"--frames", "9"}, 64, true},
      {"pulse_s", MISMATCH_INIT, MISMATCH_PLAY_PULSE, {"--frames", "9", "-s"}, 74, false},
      {"pulse_s_f", MISMATCH_INIT, MISMATCH_PLAY_PULSE, {"--frames", "9", "-s", "-f"}, 64 | 128, true},
      {"wrong_sid_state", MISMATCH_INIT, MISMATCH_PLAY_CONTROL, {"--frames", "3"}, 10, false},
      {"wrong_sid_state_f", MISMATCH_INIT, MISMATCH_PLAY_CONTROL, {"--frames", "3", "-f"}, 128, true},
      // Ten reports, then one line for the rest of the subtune.
      {"wrong_sid_state_many_f", MISMATCH_INIT, MISMATCH_PLAY_CONTROL, {"--frames", "25", "-f"}, 128,
       true},
  };
  for (const VerifyCase& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-p", "30"});
    const Relocation r = relocate(psid(mismatch_tune(), entries(c.init, c.play)), options);
    EXPECT_EQ(r.run.status, c.status) << c.golden;
    EXPECT_EQ(r.written, c.written) << c.golden;
    testsupport::expect_golden(c.golden, r.run.out);
  }
}

// The songs field is 16 bits: 256 subtunes are all analysed and verified; 0 and more
// than 256 are refused before anything runs.
TEST(Pipeline, SubtuneCountsFromBothBytes) {
  PsidFields fields;
  fields.songs = 0x100;
  const Relocation all = relocate(psid(pointer_tune(), fields), {"-p", "30", "--frames", "2", "--player-check", "0"});
  EXPECT_EQ(all.run.status, 0);
  EXPECT_EQ(testsupport::first_line(all.run.out), "Test Tune, Tester, 2026 Test, $1000-$1037, 256 subtunes");
  EXPECT_NE(all.run.out.find("Analysing subtune 256\nVerifying relocated subtune 1\n"), std::string::npos);
  EXPECT_TRUE(all.run.out.ends_with("Verifying relocated subtune 256\nBad pitches:               0, 0%\n"
                                    "Bad pulse widths:          0, 0%\nRelocation successful.\n"
                                    "Relocated tune: $3000-$3037, init $3000, play $3003, zero page 80-81\n"))
      << all.run.out.substr(all.run.out.size() - 200);
  for (const uint16_t songs : {0x0000, 0x0101}) {
    fields.songs = songs;
    const Relocation r = relocate(psid(pointer_tune(), fields), {"-v", "-p", "30"});
    EXPECT_EQ(r.run.status, 1);
    EXPECT_FALSE(r.written);
    EXPECT_EQ(r.run.out, "The header gives " + std::to_string(songs) +
                             " subtunes; a tune has 1 to 256.\nFatal Error: Bad SID file header\n");
  }
}

// --- the access-map scan ---

TEST(Pipeline, OutOfBoundsWritesAndUnwrittenZeroPage) {
  const struct {
    const char* golden;
    std::vector<std::string> options;
  } cases[] = {
      {"out_of_bounds_v", {"-v", "-p", "30"}},
      {"out_of_bounds_q", {"-q", "-p", "30"}},
      {"out_of_bounds_k", {"-k", "-p", "30"}},
  };
  for (const auto& c : cases) {
    const Relocation r = relocate(psid(out_of_bounds_tune()), c.options);
    EXPECT_EQ(r.run.status, 32) << c.golden;
    EXPECT_TRUE(r.written) << c.golden;
    testsupport::expect_golden(c.golden, r.run.out);
  }
}

TEST(Pipeline, RangeChecks) {
  const struct {
    Bytes program;
    uint16_t load;
    std::vector<std::string> options;
    const char* last_line;
  } cases[] = {
      {padded(pointer_tune(), 0xb00), 0x4800, {"-r", "40-4f"},
       "Fatal Error: Relocation range (-r) must contain all the SID data! (SID loads at "
       "$4800-$52ff)\n"},
      {padded(pointer_tune(), 0x1000), 0x1000, {"-p", "f8"},
       "Relocating from $1000-$1fff to $f800-$107ff\n"
       "Fatal Error: The relocated tune would run past $ffff; the highest page for it is $f0.\n"},
      {pointer_tune(), 0x1000, {"-p", "0"},
       "Fatal Error: Neither the source nor the destination relocation range may overlap with "
       "the zero-page.\n"},
  };
  for (const auto& c : cases) {
    PsidFields fields = entries(c.load, static_cast<uint16_t>(c.load + 3));
    fields.load_address = c.load;
    const Relocation r = relocate(psid(c.program, fields), c.options);
    EXPECT_EQ(r.run.status, 12) << c.options[1];
    EXPECT_FALSE(r.written);
    EXPECT_TRUE(r.run.out.ends_with(c.last_line)) << r.run.out;
  }
}

// --- free region ---

TEST(Pipeline, NoFreePageLeft) {
  const Bytes input = psid(every_page_tune());
  const Relocation r = relocate(input, {"-v", "-p", "10"});
  EXPECT_EQ(r.run.status, 0);
  testsupport::expect_golden("free_none_v", r.run.out);
  ASSERT_GT(r.output.size(), 0x79u);
  EXPECT_EQ(r.output[0x78], 0xff);
  EXPECT_EQ(r.output[0x79], 0x00);
}

TEST(Pipeline, EqualFreeRunsGiveTheLowerOne) {
  // Data $1000-$117f moved to $5100-$527f leaves $04-$50 and $53-$9f, 77 pages each.
  const Relocation r =
      relocate(psid(padded(pointer_tune(), 0x180)), {"-v", "-p", "51", "--frames", "4"});
  EXPECT_EQ(r.run.status, 0);
  EXPECT_NE(r.run.out.find("Largest unused region:     $0400-$50ff\n"), std::string::npos)
      << r.run.out;
  EXPECT_EQ(r.output[0x78], 0x04);
  EXPECT_EQ(r.output[0x79], 0x4d);
}

TEST(Pipeline, VersionOneHeaderHasNoFreeRegion) {
  PsidFields fields;
  fields.version = 1;
  const Bytes input = psid(pointer_tune(), fields);
  const Relocation r = relocate(input, {"-v", "-p", "30", "--frames", "4"});
  EXPECT_EQ(r.run.status, 0);
  EXPECT_EQ(r.run.out.find("unused region"), std::string::npos);
  // $78 and $79 are program bytes 2 and 3 there: JMP init's high byte and the next JMP.
  EXPECT_EQ(r.output[0x78], 0x30);
  EXPECT_EQ(r.output[0x79], 0x4c);
}

// --- analysis cut short ---

TEST(Pipeline, AnalysisStoppedEarlyIsFlagged) {
  const struct {
    const char* golden;
    uint16_t init, play;
    std::vector<std::string> options;
    int status;
  } cases[] = {
      {"stop_brk", 0x1000, 0x1003, {}, 16},
      // LAX stops init, then play (the BRK itself) stops the play loop: two warnings.
      {"stop_lax", STOP_INIT_LAX, 0x1011, {}, 16},
      {"stop_lax_u", STOP_INIT_LAX, 0x100b, {"-u"}, 0},
      {"stop_jam", STOP_INIT_JAM, 0x100b, {}, 16},
      {"stop_cycles_f", 0x1000, STOP_PLAY_LOOP, {"-f", "--play-cycles", "100"}, 16},
  };
  for (const auto& c : cases) {
    PsidFields fields = entries(c.init, c.play);
    fields.songs = 2;
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"-p", "30", "--frames", "8"});
    const Relocation r = relocate(psid(early_stop_tune(), fields), options);
    EXPECT_EQ(r.run.status, c.status) << c.golden;
    EXPECT_TRUE(r.written) << c.golden;
    testsupport::expect_golden(c.golden, r.run.out);
  }
}

// --- writing the output ---

TEST(Pipeline, OutputOverTheInput) {
  const std::string dir = testsupport::scratch_dir();
  const std::string path = dir + "/tune.sid";
  const Bytes input = psid(pointer_tune());
  testsupport::write_file(path, input);
  const Relocation reference = relocate(input, {"-p", "30", "--frames", "4"});
  const testsupport::ToolRun run = testsupport::run_tool({"-p", "30", "--frames", "4", path, path});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testsupport::read_file(path), reference.output);
  EXPECT_EQ(folder_entries(dir).size(), 1u);
}

TEST(Pipeline, ExistingOutputKeepsItsPermissions) {
  const std::string dir = testsupport::scratch_dir();
  const std::string in = dir + "/in.sid";
  const std::string out = dir + "/out.sid";
  testsupport::write_file(in, psid(pointer_tune()));
  testsupport::write_file(out, {1, 2, 3});
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  const testsupport::ToolRun run = testsupport::run_tool({"--frames", "4", in, out});
  EXPECT_EQ(run.status, 0);
  struct stat st {};
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(testsupport::read_file(out).size(), psid(pointer_tune()).size());
}

TEST(Pipeline, OutputThroughASymbolicLink) {
  const std::string dir = testsupport::scratch_dir();
  const std::string in = dir + "/in.sid";
  testsupport::write_file(in, psid(pointer_tune()));
  testsupport::write_file(dir + "/real.sid", {});
  std::filesystem::create_symlink("real.sid", dir + "/link.sid");
  const testsupport::ToolRun run = testsupport::run_tool({"--frames", "4", in, dir + "/link.sid"});
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.sid"));
  EXPECT_EQ(testsupport::read_file(dir + "/real.sid").size(), psid(pointer_tune()).size());
}

// An output that can't be written is found before the analysis starts: the error and its
// reason are all that is printed.
TEST(Pipeline, OutputThatCannotBeCreated) {
  const std::string dir = testsupport::scratch_dir();
  const std::string in = dir + "/in.sid";
  testsupport::write_file(in, psid(pointer_tune()));
  const std::string missing = dir + "/no-such-folder/out.sid";
  const testsupport::ToolRun run = testsupport::run_tool({"--frames", "4", in, missing});
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.out, "Error creating " + missing + "\nNo such file or directory\n");
  const testsupport::ToolRun into_folder = testsupport::run_tool({"--frames", "4", in, dir});
  EXPECT_EQ(into_folder.status, 7);
  EXPECT_EQ(into_folder.out, "Error creating " + dir + "\nIs a directory\n");
}

TEST(Pipeline, OutputInAnUnwritableFolderOrFile) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions don't stop writes";
  const std::string dir = testsupport::scratch_dir();
  const std::string in = dir + "/in.sid";
  testsupport::write_file(in, psid(pointer_tune()));
  std::filesystem::create_directory(dir + "/locked");
  ASSERT_EQ(chmod((dir + "/locked").c_str(), 0555), 0);
  const testsupport::ToolRun run =
      testsupport::run_tool({"--frames", "4", in, dir + "/locked/out.sid"});
  chmod((dir + "/locked").c_str(), 0755);
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.out, "Error creating " + dir + "/locked/out.sid\nPermission denied\n");
  EXPECT_TRUE(folder_entries(dir + "/locked").empty());
  // A read-only file is not replaced behind its back, though its folder is writable.
  const std::string readonly = dir + "/readonly.sid";
  testsupport::write_file(readonly, {'o', 'l', 'd'});
  ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
  const testsupport::ToolRun refused = testsupport::run_tool({"--frames", "4", in, readonly});
  EXPECT_EQ(refused.status, 7);
  EXPECT_EQ(refused.out, "Error creating " + readonly + "\nPermission denied\n");
  EXPECT_EQ(testsupport::read_file(readonly), (Bytes{'o', 'l', 'd'}));
}

TEST(Pipeline, FullDeviceGivesFwrite) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  const std::string dir = testsupport::scratch_dir();
  const std::string in = dir + "/in.sid";
  testsupport::write_file(in, psid(pointer_tune()));
  const testsupport::ToolRun run = testsupport::run_tool({"--frames", "4", in, "/dev/full"});
  EXPECT_EQ(run.status, 7);
  EXPECT_NE(run.out.find("Relocation successful.\nRelocated tune: "), std::string::npos) << run.out;
  EXPECT_TRUE(run.out.ends_with("\nFatal Error: fwrite\nNo space left on device\n"))
      << run.out;
}

}  // namespace
