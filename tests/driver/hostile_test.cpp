// Hostile input and failure safety: the built binary over broken, extreme and oversized
// files and over paths that can't be read or written. Whatever it is given, a run must
// end with a status from the documented set (a low code 0-15, OR bits 16, 32 and 64)
// and the message that goes with that code, print nothing on stderr (the sanitizer
// build runs these same cases, so a sanitizer report fails them), and leave the output
// folder as it was unless the run succeeded: no output, no temporary file, and an
// earlier output file intact. The inputs that fuzzing found are kept here too, as byte
// arrays. Last, the premise of the in-process fuzz target: with the exit hook and the
// state reset, runs in one process report exactly what separate processes do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/report.h"
#include "driver/reset.h"
#include "driver/sidfile.h"
#include "solver/solver.h"
#include "support/capture.h"
#include "support/psid.h"

namespace {

using testsupport::make_psid;
using testsupport::PsidFields;
using Bytes = std::vector<uint8_t>;

// A song pointer at $fb/$fc, set by init and stepped by play; the table's page is the
// one relocated immediate.
Bytes pointer_tune() {
  Bytes code = {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x11, 0x10,  // 1003  JMP play
      0xa9, 0x20,        // 1006  init: LDA #<table
      0x85, 0xfb,        // 1008  STA $fb
      0xa9, 0x10,        // 100a  LDA #>table
      0x85, 0xfc,        // 100c  STA $fc
      0x60,              // 100e  RTS
      0xea, 0xea,        // 100f  NOP, NOP
      0xa0, 0x00,        // 1011  play: LDY #0
      0xb1, 0xfb,        // 1013  LDA ($fb),Y
      0x8d, 0x00, 0xd4,  // 1015  STA $d400
      0xe6, 0xfb,        // 1018  INC $fb
      0x60,              // 101a  RTS
      0xea, 0xea, 0xea, 0xea, 0xea,
  };
  for (int i = 0; i < 16; ++i) code.push_back(static_cast<uint8_t>(0x10 + i));  // 1020 table
  return code;
}

// init: RTS at the load address; play: RTS three bytes later.
Bytes rts_tune(size_t size = 16) {
  Bytes code(size, 0xea);  // NOP
  code[0] = 0x60;          // +0  RTS
  if (size > 3) code[3] = 0x60;  // +3  RTS
  return code;
}

PsidFields at(uint16_t load, uint16_t init, uint16_t play) {
  PsidFields f;
  f.load_address = load;
  f.init_address = init;
  f.play_address = play;
  return f;
}

Bytes cut(Bytes bytes, size_t len) {
  bytes.resize(len);
  return bytes;
}

Bytes flipped(Bytes bytes, size_t at_byte, uint8_t mask) {
  bytes[at_byte] ^= mask;
  return bytes;
}

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "$%02x", value);
  return text;
}

std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The last line that holds anything: direct messages end without a line break, and
// the two failure verdicts are followed by an empty line.
std::string last_line(const std::string& out) {
  size_t end = out.size();
  while (end > 0 && out[end - 1] == '\n') --end;
  const size_t begin = out.rfind('\n', end == 0 ? 0 : end - 1);
  return out.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
}

// How the report of a run ending with low code `code` may end.
std::vector<std::string> endings_of(int code) {
  switch (code) {
    case 0: return {"Relocation successful"};
    case 1: return {"Fatal Error: Bad SID file header"};
    case 2: return {"Fatal Error: RSID standard violation"};
    case 3: return {"Fatal Error: MUS format not supported"};
    case 4: return {"Fatal Error: BASIC tunes not supported"};
    case 5: return {"Fatal Error: PSID tunes not supported"};
    case 7: return {"Error reading ", "Error creating ", "Fatal Error: fwrite"};
    case 8: return {"Fatal Error: No solution found", "Inconsistency: Want to relocate one of {"};
    case 9: return {"Fatal Error: Can't fit all zero-page addresses into specified range ($"};
    case 10:
      return {"Fatal Error: Verification failed", "Wrong SID state! ",
              "Fatal Error: Relocation failed; "};
    case 11: return {"Couldn't determine address of playroutine."};
    case 12:
      return {"Fatal Error: Relocation range (-r) must contain all the SID data!",
              "Fatal Error: Neither the source nor the destination relocation range may overlap"};
    case 13: return {"Fatal Error: Max cycles exhausted during "};
    case 14: return {"Fatal Error: Internal error: "};
    case 15: return {"Fatal Error: Out of memory: "};
    default: return {};
  }
}

constexpr int DOCUMENTED_BITS = 15 | 16 | 32 | 64;
const Bytes kPrevious = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};

// The checks every hostile run must pass. `out` held kPrevious before the run.
void expect_safe_ending(const testsupport::ToolRun& run, const std::string& dir,
                        const std::string& out, const std::vector<std::string>& entries_before,
                        size_t expected_len) {
  EXPECT_LT(run.status, 128) << "ended by a signal";
  EXPECT_EQ(run.status & ~DOCUMENTED_BITS, 0) << "status " << run.status;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
  EXPECT_EQ(run.err, "");
  const int code = run.status & 15;
  const std::string line = last_line(run.out);
  bool documented = false;
  for (const std::string& ending : endings_of(code)) documented = documented || line.starts_with(ending);
  EXPECT_TRUE(documented) << "code " << code << " ends with: " << line;
  // Whatever happened, no temporary file and nothing else new is left in the folder.
  EXPECT_EQ(folder_entries(dir), entries_before);
  if (code != 0) {
    EXPECT_EQ(testsupport::read_file(out), kPrevious) << "the previous output was touched";
  } else {
    EXPECT_EQ(testsupport::read_file(out).size(), expected_len);
  }
}

struct HostileFile {
  std::string label;
  Bytes file;
  std::vector<std::string> options;
  int status;           // -1: any documented status will do
  const char* message;  // nullptr: the documented message of the status; else a part of it
};

// Runs every case on in.sid with out.sid holding kPrevious beforehand.
void run_cases(const std::vector<HostileFile>& cases) {
  const std::string dir = testsupport::scratch_dir();
  const std::string in = dir + "/in.sid";
  const std::string out = dir + "/out.sid";
  for (const HostileFile& c : cases) {
    SCOPED_TRACE(c.label + " (" + std::to_string(c.file.size()) + " bytes)");
    testsupport::write_file(in, c.file);
    testsupport::write_file(out, kPrevious);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {in, out});
    const testsupport::ToolRun run = testsupport::run_tool(args);
    if (c.status >= 0) {
      EXPECT_EQ(run.status, c.status) << run.out;
    }
    if (c.message != nullptr) {
      EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    expect_safe_ending(run, dir, out, {"in.sid", "out.sid"},
                       std::min<size_t>(c.file.size(), 65536));
  }
}

const std::vector<std::string> kQuick = {"--frames", "4"};

// --- truncated and damaged headers ---

TEST(Hostile, TruncatedAtEveryHeaderBoundary) {
  const Bytes v2 = make_psid({}, pointer_tune());
  const Bytes v1 = make_psid([] { PsidFields f; f.version = 1; return f; }(), pointer_tune());
  std::vector<HostileFile> cases;
  // Every field boundary up to 128 bytes: too short for any header.
  for (size_t len : {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 15, 16, 18, 22, 54, 86, 118, 119, 120,
                     122, 124, 126, 127, 128}) {
    cases.push_back({"v2 cut at " + std::to_string(len), cut(v2, len), kQuick, 1, nullptr});
    cases.push_back({"v1 cut at " + std::to_string(len), cut(v1, len), kQuick, 1, nullptr});
  }
  // 129 bytes: accepted, and both cut into the code. v2 keeps 5 program bytes: init
  // jumps past the end into zeros, a BRK. v1 keeps 11: init stops at a BRK after
  // LDA #$20, STA $fb, LDA #0.
  cases.push_back({"v2 cut at 129", cut(v2, 129), kQuick, 16, "BRK instruction at $1006"});
  cases.push_back({"v1 cut at 129", cut(v1, 129), kQuick, 16, "BRK instruction at $100c"});
  // Cut inside play: LDY #0 is there, the rest reads as 0, a BRK.
  cases.push_back({"v2 cut inside play", cut(v2, 0x7c + 0x13), kQuick, 16, "BRK instruction"});
  // Cut before the table: the pointer reads zeros beyond the file, harmlessly.
  cases.push_back({"v2 cut before the table", cut(v2, 0x7c + 0x20), kQuick, 0, nullptr});
  // An embedded load address with one program byte after it.
  PsidFields embedded;
  embedded.load_address = 0;
  cases.push_back({"embedded load, 3 program bytes", make_psid(embedded, {0x60, 0xea, 0xea}), kQuick,
                   -1, nullptr});
  run_cases(cases);
}

// Every header byte flipped in turn; whatever a flip makes of the header, the run ends
// safely with a documented status and message.
TEST(Hostile, EveryHeaderByteFlipped) {
  const Bytes v2 = make_psid({}, pointer_tune());
  std::vector<HostileFile> cases;
  for (size_t i = 0; i < 0x7c; ++i)
    for (uint8_t mask : {uint8_t{0xff}, uint8_t{0x01}})
      cases.push_back({"byte " + hex(i) + " ^ " + hex(mask), flipped(v2, i, mask), kQuick, -1,
                       nullptr});
  run_cases(cases);
}

// --- extreme addresses and counts ---

TEST(Hostile, ExtremeAddresses) {
  const auto file = [](PsidFields f, Bytes program) { return make_psid(f, program); };
  PsidFields embedded_high = at(0, 0, 0xfff3);
  embedded_high.embedded_load = 0xfff0;
  PsidFields zero_load = at(0, 0, 0x0003);
  zero_load.embedded_load = 0;
  PsidFields rsid_lowest = at(0x07e8, 0x07e8, 0x07eb);
  rsid_lowest.magic = 'R';
  const std::vector<HostileFile> cases = {
      // The data ends exactly at $ffff.
      {"load $fff0, 16 bytes", file(at(0xfff0, 0xfff0, 0xfff3), rts_tune(16)), kQuick, 0, nullptr},
      {"load $fff0, 17 bytes", file(at(0xfff0, 0xfff0, 0xfff3), rts_tune(17)), kQuick, 12, nullptr},
      {"load $ffff", file(at(0xffff, 0xffff, 0xffff), rts_tune(8)), kQuick, 12, nullptr},
      {"embedded load $fff0", file(embedded_high, rts_tune(16)), kQuick, 0, nullptr},
      {"load $0100", file(at(0x0100, 0x0100, 0x0103), rts_tune()), kQuick, 0, nullptr},
      {"load $00f0", file(at(0x00f0, 0x00f0, 0x00f3), rts_tune()), kQuick, 12, nullptr},
      {"load $0000 embedded", file(zero_load, rts_tune()), kQuick, 12, nullptr},
      {"RSID at $07e8", file(rsid_lowest, rts_tune()), kQuick, 0, nullptr},
      {"destination page $ff, one page", file(at(0x1000, 0x1000, 0x1003), rts_tune()),
       {"--frames", "4", "-p", "ff"}, 0, nullptr},
      {"destination page $ff, two pages", file(at(0x10f8, 0x10f8, 0x10fb), rts_tune()),
       {"--frames", "4", "-p", "ff"}, 12, nullptr},
      // The PLA area returns once the stack is empty.
      {"init at $ea31", file(at(0x1000, 0xea31, 0x1003), rts_tune()), kQuick, 0, nullptr},
      {"play at $ea31", file(at(0x1000, 0x1000, 0xea31), rts_tune()), kQuick, 0, nullptr},
      {"play at $ea86", file(at(0x1000, 0x1000, 0xea86), rts_tune()), kQuick, 0, nullptr},
      // The zero page holds zeros: a BRK, and the analysis is flagged incomplete.
      {"init at $0002", file(at(0x1000, 0x0002, 0x1003), rts_tune()), kQuick, 16, "BRK instruction"},
      {"play at $0080", file(at(0x1000, 0x1000, 0x0080), rts_tune()), kQuick, 16, "BRK instruction"},
      {"play at $ffff", file(at(0x1000, 0x1000, 0xffff), rts_tune()), kQuick, 16, "BRK instruction"},
      {"play 0", file(at(0x1000, 0x1000, 0), rts_tune()), kQuick, 11, nullptr},
      {"play 0, no play calls", file(at(0x1000, 0x1000, 0), rts_tune()), {"--frames", "0"}, 0, nullptr},
      {"init 0 stands for the load address", file(at(0x1000, 0, 0x1003), rts_tune()), kQuick, 0,
       nullptr},
      // Endless loops stop at their budgets.
      {"init loops", file(at(0x1000, 0x1000, 0x1003), {0x4c, 0x00, 0x10, 0x60, 0, 0, 0, 0}),  // JMP *
       kQuick, 13, "during init routine"},
      {"play loops", file(at(0x1000, 0x1000, 0x1003), {0x60, 0xea, 0xea, 0x4c, 0x03, 0x10, 0, 0}),
       kQuick, 13, "during playroutine"},
  };
  run_cases(cases);
}

TEST(Hostile, ZeroAndHugeSongCounts) {
  const auto songs = [](uint16_t n) {
    PsidFields f;
    f.init_address = 0x1006;
    f.play_address = 0x1011;
    f.songs = n;
    return make_psid(f, pointer_tune());
  };
  const std::vector<HostileFile> cases = {
      {"0 songs", songs(0), kQuick, 0, "0 subtunes"},
      {"$0100 songs count as 0", songs(0x0100), kQuick, 0, "0 subtunes"},
      {"255 songs", songs(255), {"--frames", "2"}, 0, "Verifying relocated subtune 255"},
      {"$ffff songs count as 255", songs(0xffff), {"--frames", "1"}, 0, "255 subtunes"},
  };
  run_cases(cases);
}

// --- oversized and odd files ---

TEST(Hostile, OversizedFiles) {
  Bytes big = make_psid({}, pointer_tune());
  big.resize(200000, 0xea);
  Bytes garbage(200000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  // The most data a tune can have: $0100-$ffff, moved by 0 pages (any other page would
  // wrap past $ffff).
  const Bytes fits = make_psid(at(0x0100, 0x0100, 0x0103), rts_tune(0xff00));
  const std::vector<HostileFile> cases = {
      // 65536 - $7c program bytes from $1000 run past $ffff.
      {"200000 bytes, valid header", big, kQuick, 12, nullptr},
      {"200000 bytes of garbage", garbage, kQuick, 1, nullptr},
      {"data $0100-$ffff", fits, {"--frames", "4", "-p", "01"}, 0, nullptr},
      {"data $0100-$ffff moved", fits, {"--frames", "4", "-p", "02"}, 12, nullptr},
  };
  run_cases(cases);
}

// --- paths ---

struct PathCase {
  const char* label;
  std::string input;   // relative to the scratch folder; "" for the folder itself
  std::string output;  // relative to the scratch folder
  int status;
  std::string message;  // the whole last line, with DIR for the scratch folder
};

TEST(Hostile, UnreadableInputsAndUnwritableOutputs) {
  const std::string dir = testsupport::scratch_dir();
  const Bytes tune = make_psid({}, pointer_tune());
  testsupport::write_file(dir + "/in.sid", tune);
  testsupport::write_file(dir + "/plain-file", kPrevious);
  std::filesystem::create_directory(dir + "/sub");
  const std::vector<PathCase> cases = {
      {"directory as input", "", "out.sid", 7, "Error reading DIR/"},
      {"missing input", "missing.sid", "out.sid", 7, "Error reading DIR/missing.sid"},
      {"input below a regular file", "plain-file/in.sid", "out.sid", 7,
       "Error reading DIR/plain-file/in.sid"},
      {"output below a regular file", "in.sid", "plain-file/out.sid", 7,
       "Error creating DIR/plain-file/out.sid"},
      {"output in a missing folder", "in.sid", "missing/out.sid", 7,
       "Error creating DIR/missing/out.sid"},
      {"output is a folder", "in.sid", "sub", 7, "Error creating DIR/sub"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string in = dir + "/" + c.input;
    const std::string out = dir + "/" + c.output;
    const std::vector<std::string> before = folder_entries(dir);
    const testsupport::ToolRun run = testsupport::run_tool({"--frames", "4", in, out});
    EXPECT_EQ(run.status, c.status);
    std::string message = c.message;
    message.replace(message.find("DIR"), 3, dir);
    EXPECT_EQ(last_line(run.out), message);
    EXPECT_FALSE(run.out.ends_with("\n")) << "a file error ends without a line break";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(folder_entries(dir), before) << "nothing new, no temporary file";
    EXPECT_TRUE(folder_entries(dir + "/sub").empty());
    EXPECT_EQ(testsupport::read_file(dir + "/in.sid"), tune);
    EXPECT_EQ(testsupport::read_file(dir + "/plain-file"), kPrevious);
  }
}

TEST(Hostile, EmptyOutputNameIsAFileError) {
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", make_psid({}, pointer_tune()));
  const testsupport::ToolRun run = testsupport::run_tool({"--frames", "4", in, ""});
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(last_line(run.out), "Error creating ");
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"in.sid"});
}

TEST(Hostile, UnwritableFolderKeepsThePreviousOutput) {
  if (geteuid() == 0) GTEST_SKIP() << "running as root: folder permissions don't stop writes";
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", make_psid({}, pointer_tune()));
  const std::string locked = dir + "/locked";
  std::filesystem::create_directory(locked);
  testsupport::write_file(locked + "/out.sid", kPrevious);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  const testsupport::ToolRun run = testsupport::run_tool({"--frames", "4", in, locked + "/out.sid"});
  const std::vector<std::string> entries = folder_entries(locked);
  chmod(locked.c_str(), 0755);
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(last_line(run.out), "Error creating " + locked + "/out.sid");
  EXPECT_EQ(entries, std::vector<std::string>{"out.sid"});
  EXPECT_EQ(testsupport::read_file(locked + "/out.sid"), kPrevious);
}

TEST(Hostile, OutputEqualToInput) {
  const std::string dir = testsupport::scratch_dir();
  const std::string path = dir + "/tune.sid";
  // A clean run replaces the input with the relocated tune.
  const Bytes tune = make_psid({}, pointer_tune());
  testsupport::write_file(path, tune);
  const testsupport::ToolRun ok = testsupport::run_tool({"-p", "30", "--frames", "4", path, path});
  EXPECT_EQ(ok.status, 0) << ok.out;
  const Bytes relocated = testsupport::read_file(path);
  ASSERT_EQ(relocated.size(), tune.size());
  EXPECT_EQ(relocated[0x08], 0x30);  // load address high byte
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"tune.sid"});
  // Failed runs leave the input as it was: a bad header, and a stop after verification.
  const Bytes bad_header = cut(tune, 100);
  const Bytes loops = make_psid({}, {0x60, 0xea, 0xea, 0x4c, 0x03, 0x10, 0, 0});  // play: JMP *
  for (const Bytes& input : {bad_header, loops}) {
    testsupport::write_file(path, input);
    const testsupport::ToolRun failed = testsupport::run_tool({"--frames", "4", path, path});
    EXPECT_NE(failed.status & 15, 0);
    EXPECT_EQ(testsupport::read_file(path), input);
    EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"tune.sid"});
  }
}

// --- inputs found by fuzzing ---

// 247 subtunes of code that keeps forming new zero-page sums; the pipeline fuzz target
// ran it with 500 play calls and a memory ceiling of 1 MiB, and the ceiling was met
// while the constraint store's duplicate index was growing (see the in-process tests
// below). Under the real ceiling the tool relocates it, with the analysis cut short by
// illegal opcodes and writes outside the tune noticed (16 | 32).
const Bytes kFoundIndexGrowth = {
    0x50, 0x53, 0x49, 0x44, 0x00, 0x02, 0x00, 0x7c, 0x10, 0x00, 0x10, 0xf7, 0xf7, 0xf7, 0xf7, 0xf7,
    0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x53, 0x49, 0x44, 0x00, 0x02,
    0x00, 0x7c, 0x10, 0x00, 0x10, 0x00, 0x10, 0x03, 0x00, 0x02, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00,
    0x44, 0x65, 0x6d, 0x6f, 0x20, 0x54, 0x75, 0x6e, 0x65, 0x00, 0x00, 0x00, 0x00, 0xc8, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6d, 0x6f, 0x76, 0x65, 0x72, 0x20, 0x66, 0x75, 0x7a, 0x7a,
    0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0xb1, 0xfb, 0xf5,
    0x2a, 0xaa, 0xb9, 0x74, 0x74, 0x74, 0x74, 0x74, 0x76, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74,
    0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74,
    0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74,
    0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74,
    0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0xad, 0x10, 0xa8, 0xbd, 0xca, 0x10, 0x99, 0x00, 0x27,
    0xd4, 0xbd, 0xfb, 0x10, 0x99, 0x01, 0xd4, 0xae, 0xaa, 0x10, 0xbd, 0xbe, 0x10, 0x18, 0x6d, 0xac,
    0x10, 0xaa, 0xbd, 0xc4, 0x10, 0x99, 0x09, 0x01, 0x99, 0x04, 0x20, 0xd0, 0xca, 0x18, 0xa5, 0xfb,
    0x69, 0x03, 0x85, 0x6e, 0x65, 0x6d, 0x6f, 0x74, 0x74, 0x74, 0x65, 0x6d, 0x6f, 0x76, 0x65, 0x00,
    0xc8, 0x74, 0x74, 0x74, 0xad, 0x10, 0xa8, 0xbd, 0xca, 0x10, 0x99, 0x00, 0x27, 0xd4, 0xbd, 0xfb,
    0x10, 0x99, 0x01, 0xd4, 0xae, 0xaa, 0x10, 0xbd, 0xbe, 0x10, 0x18, 0x6d, 0xac, 0x10, 0xaa, 0xbd,
    0xc4, 0x10, 0x99, 0x09, 0x01, 0x99, 0x74, 0x74, 0x65, 0x6d, 0x6f, 0x76, 0x65, 0x65, 0xf5, 0x2a,
    0xaa, 0xb9, 0x74, 0x74, 0x74, 0x74, 0x74, 0x76, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74,
    0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74,
    0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74,
    0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0x74,
    0x74, 0x74, 0x74, 0x74, 0x74, 0x74, 0xad, 0x10, 0xa8, 0xbd, 0xca, 0x10, 0x99, 0x00, 0x27, 0xd4,
    0xbd, 0xfb, 0x10, 0x99, 0x01, 0xd4, 0xae, 0xaa, 0x10, 0xbd, 0xbe, 0x10, 0x18, 0x6d, 0xac, 0x10,
    0xaa, 0xbd, 0xc4, 0x10, 0x99, 0x09, 0x01, 0x99, 0x74, 0x65, 0x6d, 0x6f, 0x76, 0x65,
};
const std::vector<std::string> kFuzzBudgets = {"--frames", "500", "--init-cycles", "20000",
                                               "--play-cycles", "2000"};

TEST(Hostile, InputsFoundByFuzzing) {
  run_cases({{"stop while the constraint index grew", kFoundIndexGrowth, kFuzzBudgets, 48,
              "Relocation successful."}});
}

// --- many runs in one process ---

std::jmp_buf stopped;
volatile int stop_status = 0;

void back_to_caller(int status) {
  stop_status = status;
  std::longjmp(stopped, 1);
}

struct InProcessRun {
  int status;
  std::string out;
};

// One whole run of the tool in this process, options parsed as on the command line,
// then every piece of state put back.
InProcessRun run_in_process(const std::vector<std::string>& args, std::size_t memory_limit = 0) {
  std::vector<std::string> copies = args;
  copies.insert(copies.begin(), "tunemover");
  std::vector<char*> argv;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = testsupport::capture_stdout([&] {
    driver::reset_process_state();
    if (memory_limit != 0) solver::analysis_memory_limit = memory_limit;
    driver::exit_hook = back_to_caller;
    if (setjmp(stopped) == 0) {
      const driver::FileArguments files =
          driver::parse_options(static_cast<int>(argv.size()) - 1, argv.data());
      driver::read_sid_file(files.input);
      driver::parse_sid_header(driver::sid_info);
      driver::print_sid_summary(driver::sid_info);
      driver::run_pipeline(files.output);
    }
    driver::exit_hook = nullptr;
  });
  driver::reset_process_state();
  return {stop_status, out};
}

TEST(InProcess, RunsInSequenceReportWhatSeparateProcessesDo) {
  const std::string dir = testsupport::scratch_dir();
  PsidFields pointer_entry;
  pointer_entry.init_address = 0x1006;
  pointer_entry.play_address = 0x1011;
  PsidFields no_play = pointer_entry;
  no_play.play_address = 0;
  PsidFields brk_play = pointer_entry;
  brk_play.play_address = 0x1030;  // past the table: zeros
  PsidFields many = pointer_entry;
  many.songs = 40;
  const Bytes loops = make_psid({}, {0x60, 0xea, 0xea, 0x4c, 0x03, 0x10, 0, 0});  // play: JMP *
  const Bytes out_of_bounds = make_psid({}, {
      0x60,              // 1000  RTS
      0xea, 0xea,        // 1001  NOP, NOP
      0x8d, 0x00, 0xc0,  // 1003  play: STA $c000
      0x60,              // 1006  RTS
      0, 0, 0, 0, 0,
  });
  struct Case {
    const char* label;
    Bytes file;
    std::vector<std::string> options;
  };
  const std::vector<Case> cases = {
      {"relocated", make_psid(pointer_entry, pointer_tune()), {"-p", "30", "-v", "-v", "-v"}},
      {"bad header", cut(make_psid({}, pointer_tune()), 120), {}},
      {"play loops", loops, {}},
      {"no play address", make_psid(no_play, pointer_tune()), {}},
      {"BRK in play", make_psid(brk_play, pointer_tune()), {}},
      {"zero page full", make_psid(pointer_entry, pointer_tune()), {"-z", "80-80"}},
      {"range", make_psid(pointer_entry, pointer_tune()), {"-r", "20-2f"}},
      {"writes outside", out_of_bounds, {"-q"}},
      {"40 subtunes, keeping the zero page", make_psid(many, pointer_tune()), {"-k"}},
  };
  std::vector<testsupport::ToolRun> separate;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> args = cases[i].options;
    const std::string in = testsupport::write_in(dir, "in" + std::to_string(i) + ".sid", cases[i].file);
    args.insert(args.end(), {"--frames", "6", in, dir + "/out" + std::to_string(i) + ".sid"});
    separate.push_back(testsupport::run_tool(args));
  }
  // Forwards, then backwards, so that every case follows a different one.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t k = 0; k < cases.size(); ++k) {
      const size_t i = pass == 0 ? k : cases.size() - 1 - k;
      SCOPED_TRACE(std::string(cases[i].label) + (pass == 0 ? ", forwards" : ", backwards"));
      std::vector<std::string> args = cases[i].options;
      args.insert(args.end(), {"--frames", "6", dir + "/in" + std::to_string(i) + ".sid",
                               dir + "/out" + std::to_string(i) + ".sid"});
      const InProcessRun run = run_in_process(args);
      EXPECT_EQ(run.status, separate[i].status);
      EXPECT_EQ(run.out, separate[i].out);
      EXPECT_EQ(solver::analysis_memory_used, 0u) << "all analysis memory given back";
      EXPECT_EQ(solver::status_table, nullptr);
    }
}

TEST(InProcess, StopAtTheMemoryCeilingGivesEverythingBack) {
  const std::string dir = testsupport::scratch_dir();
  PsidFields f;
  f.init_address = 0x1006;
  f.play_address = 0x1011;
  const std::string in = testsupport::write_in(dir, "in.sid", make_psid(f, pointer_tune()));
  // A ceiling so low that the first counted allocation passes it.
  const InProcessRun run = run_in_process({"--frames", "6", in, dir + "/out.sid"}, 1);
  EXPECT_EQ(run.status, 15);
  EXPECT_TRUE(last_line(run.out).starts_with("Fatal Error: Out of memory: ")) << run.out;
  EXPECT_EQ(solver::analysis_memory_used, 0u);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"in.sid"});
}

// The constraint store's duplicate index grows by doubling. A stop at the ceiling while
// it grows must leave the store consistent, so that releasing it gives back exactly
// what was taken. Here the first counted allocations are a comparison's constraint and
// the index's first block, which the ceiling refuses.
TEST(InProcess, StopWhileTheConstraintIndexGrowsGivesEverythingBack) {
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", make_psid({}, {
      0x60,              // 1000  RTS
      0xea, 0xea,        // 1001  NOP, NOP
      0xa9, 0x10,        // 1003  play: LDA #$10
      0xc9, 0x10,        // 1005  CMP #$10   ; two page numbers compared
      0x60,              // 1007  RTS
      0, 0, 0, 0,
  }));
  const InProcessRun run = run_in_process({"--frames", "2", in, dir + "/out.sid"}, 4096);
  EXPECT_EQ(run.status, 15);
  EXPECT_TRUE(last_line(run.out).starts_with("Fatal Error: Out of memory: ")) << run.out;
  EXPECT_EQ(solver::analysis_memory_used, 0u);
}

// The same, but the index already has a block when growing it meets the ceiling: the
// store must not count the new size for the old block. Init compares 4 x 256 different
// pairs of page numbers, one constraint each; the index doubles at 512 of them.
TEST(InProcess, StopWhileTheConstraintIndexDoublesGivesEverythingBack) {
  const std::string dir = testsupport::scratch_dir();
  Bytes program = {
      0xa0, 0xfc,        // 1000  init: LDY #$fc
      0xa2, 0x00,        // 1002  outer: LDX #0
      0xb9, 0x00, 0x11,  // 1004  inner: LDA table,Y
      0xdd, 0x00, 0x11,  // 1007  CMP table,X
      0xe8,              // 100a  INX
      0xd0, 0xf7,        // 100b  BNE inner
      0xc8,              // 100d  INY
      0xd0, 0xf2,        // 100e  BNE outer
      0x60,              // 1010  RTS
      0x60,              // 1011  play: RTS
  };
  program.resize(0x100, 0xea);
  program.resize(0x200, 0x10);  // 1100  table: page numbers
  PsidFields f;
  f.play_address = 0x1011;
  const std::string in = testsupport::write_in(dir, "in.sid", make_psid(f, program));
  // Room for the first index block and 512 constraints, not for the second block.
  const InProcessRun run = run_in_process({"--frames", "2", in, dir + "/out.sid"}, 40000);
  EXPECT_EQ(run.status, 15);
  EXPECT_TRUE(last_line(run.out).starts_with("Fatal Error: Out of memory: ")) << run.out;
  EXPECT_EQ(solver::analysis_memory_used, 0u);
}

// The fuzz finding itself, in process with the fuzz target's ceiling.
TEST(InProcess, FoundByFuzzingStopWhileTheIndexGrows) {
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", kFoundIndexGrowth);
  std::vector<std::string> args = kFuzzBudgets;
  args.insert(args.end(), {in, dir + "/out.sid"});
  const InProcessRun run = run_in_process(args, std::size_t{1} << 20);
  EXPECT_EQ(run.status, 15 | 16) << run.out.substr(run.out.size() > 600 ? run.out.size() - 600 : 0);
  EXPECT_TRUE(last_line(run.out).starts_with("Fatal Error: Out of memory: ")) << run.out;
  EXPECT_EQ(solver::analysis_memory_used, 0u);
}

}  // namespace
