// What a user of the tool meets, end to end: the statuses of usage errors, subtune
// counts, the zero-page address $00, forced verdicts, a report that can't be written,
// the C64 memory map, messages with their line breaks and reasons, hex numbers written
// the C64 way; one table of runs of the built binary on small crafted tunes and the
// bundled demo tune. Then the setup the repository promises: `make demo` with only a
// compiler, CMake and make, the one package script, and readable test names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/psid.h"
#include "support/tunes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testsupport::make_psid;
using testsupport::PsidFields;

const std::string kSource = TUNEMOVER_SOURCE_DIR;

std::string read_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether `block` appears in `lines` as consecutive whole lines.
bool has_block(const std::vector<std::string>& lines, const std::vector<std::string>& block) {
  if (block.empty()) return true;
  for (size_t i = 0; i + block.size() <= lines.size(); ++i) {
    size_t k = 0;
    while (k < block.size() && lines[i + k] == block[k]) ++k;
    if (k == block.size()) return true;
  }
  return false;
}

PsidFields entries(uint16_t load, uint16_t init, uint16_t play) {
  PsidFields f;
  f.load_address = load;
  f.init_address = init;
  f.play_address = play;
  return f;
}

// The shared pointer tune, entered through its jumps' targets.
Bytes pointer_tune(PsidFields f = entries(0x1000, 0x1006, 0x1011)) {
  return make_psid(f, testsupport::pointer_tune());
}

Bytes with_songs(uint16_t songs) {
  PsidFields f = entries(0x1000, 0x1006, 0x1011);
  f.songs = songs;
  return pointer_tune(f);
}

// `size` bytes at `load`: init is an RTS at the load address, play one three bytes on.
Bytes rts_tune(uint16_t load, size_t size) {
  Bytes code(size, 0xea);
  code[0] = 0x60;
  code[3] = 0x60;
  return make_psid(entries(load, load, static_cast<uint16_t>(load + 3)), code);
}

// The same as an RSID file, whose init the C64's own player starts with the ROMs banked in.
Bytes rsid_rts_tune(uint16_t load, size_t size) {
  PsidFields f = entries(load, load, static_cast<uint16_t>(load + 3));
  f.magic = 'R';
  Bytes code(size, 0xea);
  code[0] = 0x60;
  code[3] = 0x60;
  return make_psid(f, code);
}

// Play writes $3005, a cell outside the tune that stays where it is.
Bytes outside_writer_tune() {
  return make_psid(entries(0x1000, 0x1000, 0x1001), {
      0x60,              // 1000  init: RTS
      0xa9, 0x01,        // 1001  play: LDA #$01
      0x8d, 0x05, 0x30,  // 1003  STA $3005
      0x60,              // 1006  RTS
  });
}

// The byte at $100d is both the index of an address inside the tune (so it stays) and
// the operand of LDA $00 (or $02), a zero-page use of an address the tune never writes.
Bytes zero_page_index_tune(uint8_t zp) {
  return make_psid(entries(0x1000, 0x1006, 0x100f), {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x0f, 0x10,  // 1003  JMP play
      0xae, 0x0d, 0x10,  // 1006  init: LDX $100d
      0xbd, 0x00, 0x10,  // 1009  LDA $1000,X
      0xa5, zp,          // 100c  LDA zp
      0x60,              // 100e  RTS
      0x60,              // 100f  play: RTS
  });
}

// As above, but the tune writes $02: its use must relocate the byte that has to stay.
// Only the zero-page constraint stands in the way, so -k is the way out.
Bytes written_zero_page_tune() {
  return make_psid(entries(0x1000, 0x1006, 0x1012), {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x12, 0x10,  // 1003  JMP play
      0xae, 0x0d, 0x10,  // 1006  init: LDX $100d
      0xbd, 0x00, 0x10,  // 1009  LDA $1000,X
      0xa5, 0x02,        // 100c  LDA $02
      0x85, 0x02,        // 100e  STA $02
      0x60,              // 1010  RTS
      0x00,              // 1011
      0x60,              // 1012  play: RTS
  });
}

// One immediate byte is the page of $1000 and, plus one, of $1100 just past the tune,
// which is written: no answer within $10-$10, one within $10-$11.
Bytes workspace_after_tune() {
  return make_psid(entries(0x1000, 0x1006, 0x101f), {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x1f, 0x10,  // 1003  JMP play
      0xa9, 0x00,        // 1006  init: LDA #$00
      0x85, 0xfb,        // 1008  STA $fb
      0xa0, 0x00,        // 100a  LDY #$00
      0xa9, 0x10,        // 100c  LDA #$10
      0x85, 0xfc,        // 100e  STA $fc
      0xaa,              // 1010  TAX
      0xb1, 0xfb,        // 1011  LDA ($fb),Y  ; reads $1000
      0x8a,              // 1013  TXA
      0x18,              // 1014  CLC
      0x69, 0x01,        // 1015  ADC #$01
      0x85, 0xfc,        // 1017  STA $fc
      0xa9, 0x01,        // 1019  LDA #$01
      0x91, 0xfb,        // 101b  STA ($fb),Y  ; writes $1100
      0x60,              // 101d  RTS
      0x60,              // 101e
      0x60,              // 101f  play: RTS
  });
}

// Init points $fb/$fc at the tune; each play routine sends the pointer's page, a
// relocated value, to one SID register, so the relocated tune writes $30 where the
// original writes $10.
constexpr uint16_t PLAY_CONTROL = 0x1013;  // $d404: a "Wrong SID state! " every frame
constexpr uint16_t PLAY_PITCH = 0x1019;    // $d400: a bad pitch every frame
constexpr uint16_t PLAY_PULSE = 0x101f;    // $d402: a bad pulse width every frame
Bytes sid_register_tune(uint16_t play) {
  return make_psid(entries(0x1000, 0x1006, play), {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0xea, 0xea, 0xea,  // 1003
      0xa9, 0x00,        // 1006  init: LDA #$00
      0x85, 0xfb,        // 1008  STA $fb
      0xa9, 0x10,        // 100a  LDA #$10
      0x85, 0xfc,        // 100c  STA $fc
      0xa0, 0x00,        // 100e  LDY #$00
      0xb1, 0xfb,        // 1010  LDA ($fb),Y  ; the page byte is relocated
      0x60,              // 1012  RTS
      0xa5, 0xfc,        // 1013  play_control: LDA $fc
      0x8d, 0x04, 0xd4,  // 1015  STA $d404
      0x60,              // 1018  RTS
      0xa5, 0xfc,        // 1019  play_pitch: LDA $fc
      0x8d, 0x00, 0xd4,  // 101b  STA $d400
      0x60,              // 101e  RTS
      0xa5, 0xfc,        // 101f  play_pulse: LDA $fc
      0x8d, 0x02, 0xd4,  // 1021  STA $d402
      0x60,              // 1024  RTS
  });
}

Bytes demo_tune() { return testsupport::read_file(kSource + "/examples/demo.sid"); }

enum class Stdout { pipe, full };  // full: the report goes to /dev/full

struct Case {
  const char* label;
  Bytes tune;                      // written as IN
  std::vector<std::string> args;   // the whole command line; IN, OUT and DIR stand for the
                                   // input, the output and their folder
  int status;
  std::vector<std::string> block;  // consecutive whole lines of the report (DIR replaced)
  bool whole = false;              // the block is the whole report
  bool written = false;            // the output file exists afterwards
  bool diagnostic = false;         // getopt's complaint on stderr
  Stdout stdout_to = Stdout::pipe;
};

// "DIR" stands for the scratch folder where it ends the text or a "/" follows (the usage
// text's own "DIR" stays).
std::string with_dir(std::string text, const std::string& dir) {
  for (size_t at = 0; (at = text.find("DIR", at)) != std::string::npos;) {
    if (at + 3 == text.size() || text[at + 3] == '/') {
      text.replace(at, 3, dir);
      at += dir.size();
    } else {
      at += 3;
    }
  }
  return text;
}

// The options followed by the input and the output. The player check is off: these
// runs are about the flat verification and the report (the check has tests of its own).
std::vector<std::string> files(std::vector<std::string> options) {
  options.insert(options.begin(), {"--player-check", "0"});
  options.insert(options.end(), {"IN", "OUT"});
  return options;
}

const std::string kFast = "--frames";

std::vector<Case> cases() {
  const std::vector<std::string> usage = lines_of(read_text(kSource + "/tests/cli/golden/usage.txt"));
  const std::string forced = "Relocation forced: verification failed, output written anyway.";
  return {
      // A malformed command line prints the usage text as before, but ends with 6.
      {"usage: no arguments", {}, {}, 6, usage, true},
      {"usage: one file", {}, {"IN"}, 6, usage, true},
      {"usage: three files", {}, {"IN", "OUT", "OUT"}, 6, usage, true},
      {"usage: unknown option", {}, {"-x", "IN", "OUT"}, 6, usage, true, false, true},
      {"usage: missing argument", {}, {"IN", "OUT", "-p"}, 6, usage, true, false, true},
      {"usage: ambiguous abbreviation", {}, {"--p", "20", "IN", "OUT"}, 6, usage, true, false, true},
      // Asked for, it is an answer: 0, and the same text, which has not changed.
      {"usage: -h", {}, {"-h"}, 0, usage, true},
      {"usage: --version", {}, {"--version"}, 0, {"tunemover 1.01"}},

      // Both bytes of the songs field count: 1 to 256 subtunes.
      {"songs: 256", with_songs(0x100), files({kFast, "2", "-p", "30"}), 0,
       {"Test Tune, Tester, 2026 Test, $1000-$102f, 256 subtunes"}, false, true},
      {"songs: 256 all verified", with_songs(0x100), files({kFast, "2", "-p", "30"}), 0,
       {"Verifying relocated subtune 256", "Bad pitches:               0, 0%"}, false, true},
      {"songs: 0", with_songs(0), files({"-p", "30"}), 1,
       {"The header gives 0 subtunes; a tune has 1 to 256.", "Fatal Error: Bad SID file header"}, true},
      {"songs: 257", with_songs(0x101), files({"-p", "30"}), 1,
       {"The header gives 257 subtunes; a tune has 1 to 256.", "Fatal Error: Bad SID file header"}, true},

      // $00 is a zero-page address like $02: unwritten, its use is no reason to stop.
      {"zero page: LDA $00", zero_page_index_tune(0x00), files({kFast, "4", "-p", "30"}), 0,
       {"Relocation successful."}, false, true},
      {"zero page: LDA $02", zero_page_index_tune(0x02), files({kFast, "4", "-p", "30"}), 0,
       {"Relocation successful."}, false, true},

      // -f writes what failed verification and says so, with bit 128.
      {"forced: wrong SID state", sid_register_tune(PLAY_CONTROL), files({kFast, "3", "-p", "30", "-f"}), 128,
       {"Bad pitches:               0, 0%", "Bad pulse widths:          0, 0%", forced}, false, true},
      {"forced: at most ten reports", sid_register_tune(PLAY_CONTROL), files({kFast, "25", "-p", "30", "-f"}),
       128,
       {"Wrong SID state! At time 9, $d404 should be $10, but the relocated code has written $30.",
        "Wrong SID state! 15 more differences in subtune 1 not shown."},
       false, true},
      {"forced: too many pitches", sid_register_tune(PLAY_PITCH), files({kFast, "9", "-p", "30", "-f"}),
       64 | 128, {"Bad pitches:               9, 30% (first at 0.02 s)", "Bad pulse widths:          0, 0%", forced},
       false, true},
      {"forced: pulses with -s", sid_register_tune(PLAY_PULSE), files({kFast, "9", "-p", "30", "-f", "-s"}),
       64 | 128, {"Bad pulse widths:          9, 30% (first at 0.02 s)", forced}, false, true},
      {"not forced: pulses without -s", sid_register_tune(PLAY_PULSE), files({kFast, "9", "-p", "30", "-f"}),
       64, {"Relocation successful with some mismatching pulse widths."}, false, true},
      {"unforced: wrong SID state stops", sid_register_tune(PLAY_CONTROL), files({kFast, "3", "-p", "30"}), 10,
       {"Wrong SID state! At time 0, $d404 should be $10, but the relocated code has written $30."}},

      // A report that can't be written is a file error, unless the run failed already.
      {"stdout full: clean run", demo_tune(), files({"-p", "40"}), 7, {}, false, true, false, Stdout::full},
      {"stdout full: refused header", with_songs(0), files({"-p", "40"}), 1, {}, false, false, false,
       Stdout::full},

      // The C64 memory map: no tune over the I/O area or the stack, none past $ffff.
      {"map: onto the I/O area", demo_tune(), files({"-p", "d0"}), 12,
       {"Relocating from $1000-$11ff to $d000-$d1ff",
        "Fatal Error: The relocated tune ($d000-$d1ff) would overlap the I/O area at $d000-$dfff."}},
      {"map: a $e000 tune to $c000 reaches the I/O area", rts_tune(0xe000, 0x1100), files({"-p", "c0"}), 12,
       {"Relocating from $e000-$f0ff to $c000-$d0ff",
        "Fatal Error: The relocated tune ($c000-$d0ff) would overlap the I/O area at $d000-$dfff."}},
      {"map: onto the stack", pointer_tune(), files({"-p", "01"}), 12,
       {"Relocating from $1000-$10ff to $0100-$01ff",
        "Fatal Error: The relocated tune ($0100-$01ff) would overlap the stack at $0100-$01ff."}},
      {"map: past $ffff", rts_tune(0x1000, 0x800), files({"-p", "f9"}), 12,
       {"Relocating from $1000-$17ff to $f900-$100ff",
        "Fatal Error: The relocated tune would run past $ffff; the highest page for it is $f8."}},
      {"map: the highest page fits", rts_tune(0x1000, 0x800), files({kFast, "4", "-p", "f8"}), 0,
       {"Relocating from $1000-$17ff to $f800-$ffff",
        "Warning: The relocated tune lies under the KERNAL ROM ($e000-$ffff); the program that plays "
        "it must switch that ROM out."},
       false, true},
      // An RSID file must load from $07e8 on with its init outside the ROMs, or the
      // system's player refuses it; one that already breaks the rule is not stopped.
      {"map: RSID init under the BASIC ROM", rsid_rts_tune(0x1000, 0x100), files({"-p", "a0"}), 12,
       {"Fatal Error: The relocated init address $a000 would lie under the BASIC ROM; an RSID tune's "
        "init must be in RAM the ROMs leave visible."}},
      {"map: RSID init under the KERNAL ROM", rsid_rts_tune(0x1000, 0x100), files({"-p", "f0"}), 12,
       {"Fatal Error: The relocated init address $f000 would lie under the KERNAL ROM; an RSID tune's "
        "init must be in RAM the ROMs leave visible."}},
      {"map: RSID below $07e8", rsid_rts_tune(0x1000, 0x100), files({"-p", "07"}), 12,
       {"Fatal Error: The relocated RSID tune would load at $0700; an RSID tune can't load below $07e8."}},
      {"map: RSID init above the BASIC ROM", rsid_rts_tune(0x1000, 0x100), files({kFast, "4", "-p", "c0"}), 0,
       {"Relocation successful."}, false, true},
      {"map: RSID already under a ROM", rsid_rts_tune(0xa000, 0x100), files({kFast, "4", "-p", "b0"}), 0,
       {"Relocation successful."}, false, true},
      // A destination over what the tune writes outside itself is named, whatever the
      // verification says.
      {"map: over the tune's outside writes", outside_writer_tune(), files({kFast, "4", "-q", "-p", "30"}), 32,
       {"Relocating from $1000-$10ff to $3000-$30ff", "Analysing subtune 1",
        "Warning: The relocated tune ($3000-$30ff) overlaps memory the tune writes outside itself, at "
        "$3005."},
       false, true},
      {"map: clear of the tune's outside writes", outside_writer_tune(), files({kFast, "4", "-q", "-p", "31"}), 32,
       {"Relocating from $1000-$10ff to $3100-$31ff", "Analysing subtune 1", "Verifying relocated subtune 1"},
       false, true},
      {"map: the zero page keeps its message", pointer_tune(), files({"-p", "00"}), 12,
       {"Fatal Error: Neither the source nor the destination relocation range may overlap with the "
        "zero-page."}},
      // Warnings, right after the range, even with -q, and the status stays 0.
      {"map: under the BASIC ROM", demo_tune(), files({kFast, "20", "-q", "-p", "a0"}), 0,
       {"Relocating from $1000-$11ff to $a000-$a1ff",
        "Warning: The relocated tune lies under the BASIC ROM ($a000-$bfff); the program that plays "
        "it must switch that ROM out.",
        "Analysing subtune 1"},
       false, true},
      {"map: under the KERNAL ROM", demo_tune(), files({kFast, "20", "-p", "e0"}), 0,
       {"Relocating from $1000-$11ff to $e000-$e1ff",
        "Warning: The relocated tune lies under the KERNAL ROM ($e000-$ffff); the program that plays "
        "it must switch that ROM out."},
       false, true},
      {"map: over the system area", pointer_tune(), files({kFast, "4", "-p", "03"}), 0,
       {"Relocating from $1000-$10ff to $0300-$03ff",
        "Warning: The relocated tune overlaps the system area at $0200-$03ff (KERNAL vectors and "
        "buffers)."},
       false, true},

      // Every line ends with a line break (checked for every case); file errors give the
      // system's reason on the next line.
      {"message: missing input", {}, {"DIR/none.sid", "OUT"}, 7,
       {"Error reading DIR/none.sid", "No such file or directory"}, true},
      {"message: no play address", make_psid(entries(0x1000, 0x1000, 0), {0x60, 0xea, 0xea, 0x60, 0, 0, 0, 0}),
       files({kFast, "4", "-p", "30"}), 11, {"Couldn't determine address of playroutine."}},
      {"message: a full device", pointer_tune(), {kFast, "4", "-p", "30", "IN", "/dev/full"}, 7,
       {"Fatal Error: fwrite", "No space left on device"}},
      // The output is checked before any analysis.
      {"message: output in a missing folder", pointer_tune(), {"IN", "DIR/missing/out.sid"}, 7,
       {"Error creating DIR/missing/out.sid", "No such file or directory"}, true},
      {"message: output is a folder", pointer_tune(), {"IN", "DIR"}, 7,
       {"Error creating DIR", "Is a directory"}, true},
      // Header refusals say why.
      {"header: too short", Bytes(100, 0x50), files({}), 1,
       {"The file has 100 bytes; a SID file has more than 128.", "Fatal Error: Bad SID file header"}, true},
      {"header: magic", [] { Bytes b = pointer_tune(); b[0] = 'X'; return b; }(), files({}), 1,
       {"The file starts with \"XSID\", not PSID or RSID.", "Fatal Error: Bad SID file header"}, true},
      {"header: version", [] { Bytes b = pointer_tune(); b[5] = 5; return b; }(), files({}), 1,
       {"Header version 5 is not supported.", "Fatal Error: Bad SID file header"}, true},
      {"header: data offset", [] { Bytes b = pointer_tune(); b[7] = 0x76; return b; }(), files({}), 1,
       {"The data offset is $0076; a version 2 header has $007c.", "Fatal Error: Bad SID file header"},
       true},
      // Stops that say what to change.
      {"hint: zero page full", pointer_tune(), files({kFast, "4", "-z", "80-80"}), 9,
       {"Fatal Error: Can't fit all zero-page addresses into specified range ($80-$80).",
        "The tune uses 2 zero-page addresses; the range $80-$80 holds 1. Widen it with -z, or keep "
        "the zero page with -k."}},
      // The zero-page use through a byte that must stay, which once needed -k, now keeps
      // its address by itself.
      {"hint: -k no longer needed", written_zero_page_tune(), files({kFast, "4", "-p", "30"}), 0,
       {"Warning: Zero-page address $02 is used through a byte that must stay. Not relocating it.",
        "Verifying relocated subtune 1"}, false, true},
      {"hint: -k taken", written_zero_page_tune(), files({kFast, "4", "-p", "30", "-k"}), 0,
       {"Relocation successful."}, false, true},
      // The page after the data is written before it is read: without -r the range is
      // widened by it, with -r the same facts give the hint.
      {"hint: wider -r", workspace_after_tune(), files({kFast, "4", "-p", "30"}), 32,
       {"Note: the tune uses page $11 next to its data as workspace; relocating $10-$11 instead."},
       false, true},
      {"hint: wider -r with -r", workspace_after_tune(), files({kFast, "4", "-p", "30", "-r", "10-10"}), 8 | 32,
       {"Fatal Error: No solution found", "Hint: the tune uses the page next to its data as workspace; a "
                                          "wider -r, e.g. -r 10-11, may help."}},
      {"hint: wider -r taken", workspace_after_tune(), files({kFast, "4", "-p", "30", "-r", "10-11"}), 32,
       {"Relocation successful."}, false, true},
      // Hex numbers the C64 way; the demo tune as `make demo` moves it.
      {"hex: $ and 0x", demo_tune(), files({"-v", "-p", "$40", "-z", "0xf0-0xff"}), 0,
       {"Old zero-page addresses:   fb fc", "New zero-page addresses:   f0 f1"}, false, true},
      {"hex: $ in -r", pointer_tune(), files({kFast, "4", "-p", "0x30", "-r", "$10-$11"}), 0,
       {"Relocating from $1000-$11ff to $3000-$31ff"}, false, true},
  };
}

TEST(UserReports, RunsOfTheTool) {
  const std::string dir = testsupport::scratch_dir();
  const std::string in = dir + "/in.sid";
  const std::string out = dir + "/out.sid";
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.label);
    std::remove(out.c_str());
    std::remove(in.c_str());
    if (!c.tune.empty()) testsupport::write_file(in, c.tune);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(a == "IN" ? in : a == "OUT" ? out : with_dir(a, dir));
    std::vector<std::string> block;
    for (const std::string& line : c.block) block.push_back(with_dir(line, dir));

    const testsupport::ToolRun run =
        testsupport::run_program(TUNEMOVER_BIN, args, c.stdout_to == Stdout::full ? "/dev/full" : "");
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_TRUE(run.out.empty() || run.out.ends_with("\n")) << "a line without its break:\n" << run.out;
    if (c.whole) {
      EXPECT_EQ(lines_of(run.out), block) << run.out;
    } else {
      EXPECT_TRUE(has_block(lines_of(run.out), block)) << run.out;
    }
    EXPECT_EQ(run.err.empty(), !c.diagnostic) << run.err;
    EXPECT_EQ(testsupport::file_exists(out), c.written);
  }
}

// --- the setup ---

// The lines of the Makefile rule for `target`: its head and its recipe.
std::vector<std::string> make_rule(const std::string& makefile, const std::string& target) {
  std::vector<std::string> rule;
  bool in_rule = false;
  for (const std::string& line : lines_of(makefile)) {
    if (!in_rule && line.starts_with(target + ":")) {
      in_rule = true;
    } else if (in_rule && !line.starts_with("\t")) {
      break;
    }
    if (in_rule) rule.push_back(line);
  }
  return rule;
}

bool any_line_has(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

TEST(UserReports, SetupOnAFreshMachine) {
  const std::string makefile = read_text(kSource + "/Makefile");
  // `make demo` configures without the tests (so no GoogleTest or Benchmark is looked
  // for) and installs nothing.
  const std::vector<std::string> demo = make_rule(makefile, "demo");
  ASSERT_FALSE(demo.empty());
  EXPECT_TRUE(any_line_has(demo, "-DTUNEMOVER_TESTS=OFF"));
  EXPECT_TRUE(any_line_has(demo, "-DTUNEMOVER_BENCH=OFF"));
  EXPECT_FALSE(any_line_has(demo, "deps"));
  EXPECT_EQ(demo[0].find(':') + 1, demo[0].size()) << "demo depends on nothing: " << demo[0];
  // `make test`, `make sanitize` and CI install what is missing through one script.
  EXPECT_TRUE(make_rule(makefile, "test")[0].find("deps") != std::string::npos);
  EXPECT_TRUE(make_rule(makefile, "sanitize")[0].find("deps") != std::string::npos);
  EXPECT_TRUE(any_line_has(make_rule(makefile, "deps"), "tools/install-deps.sh"));
  const std::vector<std::string> ci = lines_of(read_text(kSource + "/.ci/run"));
  EXPECT_TRUE(any_line_has(ci, "tools/install-deps.sh"));
  EXPECT_TRUE(has_block(ci, {"make test REQUIRE_SHARED=ON", "make sanitize REQUIRE_SHARED=ON"}));
  const std::string script = read_text(kSource + "/tools/install-deps.sh");
  for (const char* package : {"libgtest-dev", "libbenchmark-dev", "sidplayfp", "libsidplayfp-dev", "valgrind"})
    EXPECT_NE(script.find(package), std::string::npos) << package;
  EXPECT_EQ(access((kSource + "/tools/install-deps.sh").c_str(), X_OK), 0);
  // The README says what ../shared holds for the tests.
  const std::string readme = read_text(kSource + "/README.md");
  EXPECT_NE(readme.find("`corpus/`"), std::string::npos);
  EXPECT_NE(readme.find("`cpu-tests/`"), std::string::npos);
}

// The tests over the third-party corpus are named after the tune, and their parameters
// print as the tune, not as the bytes of a record.
TEST(UserReports, ParameterisedTestsHaveReadableNames) {
  const std::string bin = TUNEMOVER_BIN;
  const std::string build = bin.substr(0, bin.rfind('/'));
  for (const char* program : {"cli_shared_tests", "emulator_shared_tests"}) {
    SCOPED_TRACE(program);
    const testsupport::ToolRun list = testsupport::run_program(build + "/" + program, {"--gtest_list_tests"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.find("-byte object"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("pointing to"), std::string::npos) << list.out;
  }
}

}  // namespace
