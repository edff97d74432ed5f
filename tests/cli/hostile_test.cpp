// Hostile input and failure safety: the built binary over broken, extreme and oversized
// files and over paths that can't be read or written. Whatever it is given, a run must
// end with a status from the documented set (a low code 0-15, OR bits 16, 32, 64 and 128)
// and the message that goes with that code, print nothing on stderr (the sanitizer
// build runs these same cases, so a sanitizer report fails them), and leave the output
// folder as it was unless the run succeeded: no output, no temporary file, and an
// earlier output file intact. The inputs that fuzzing found are run here too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "relocation/found_inputs.h"
#include "support/psid.h"
#include "support/tunes.h"

namespace {

using testsupport::folder_entries;
using testsupport::last_line;
using testsupport::make_psid;
using testsupport::PsidFields;
using testsupport::pointer_tune;
using Bytes = std::vector<uint8_t>;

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

// How the report of a run ending with low code `code` may end.
std::vector<std::string> endings_of(int code) {
  switch (code) {
    case 0: return {"Relocated tune: "};
    case 1: return {"Fatal Error: Bad SID file header"};
    case 2: return {"Fatal Error: RSID standard violation"};
    case 3: return {"Fatal Error: MUS format not supported"};
    case 4: return {"Fatal Error: BASIC tunes not supported"};
    case 5: return {"Fatal Error: PSID tunes not supported"};
    case 7: return {"Error reading ", "Error creating ", "Fatal Error: fwrite"};
    case 8:
      return {"Fatal Error: No solution found", "Inconsistency: Want to relocate one of {",
              "Inconsistency: Want to relocate the page of ", "Hint: "};
    case 9: return {"The tune uses "};
    case 10:
      return {"Fatal Error: Verification failed", "Wrong SID state! ",
              "Fatal Error: Relocation failed; "};
    case 11: return {"Couldn't determine address of playroutine."};
    case 12:
      return {"Fatal Error: Relocation range (-r) must contain all the SID data!",
              "Fatal Error: Neither the source nor the destination relocation range may overlap",
              "Fatal Error: The relocated tune "};
    case 13: return {"Fatal Error: Max cycles exhausted during "};
    case 14: return {"Fatal Error: Internal error: "};
    case 15: return {"Fatal Error: Out of memory: "};
    default: return {};
  }
}

// The line before the last one of `text` (which ends with a line break).
std::string line_before_last(const std::string& text) {
  const size_t last_break = text.rfind('\n', text.size() >= 2 ? text.size() - 2 : 0);
  return last_break == std::string::npos ? "" : last_line(text.substr(0, last_break + 1));
}

constexpr int DOCUMENTED_BITS = 15 | 16 | 32 | 64 | 128;
const Bytes kPrevious = {'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};

// The checks every hostile run must pass. `out` held kPrevious before the run.
void expect_safe_ending(const testsupport::ToolRun& run, const std::string& dir,
                        const std::string& out, const std::vector<std::string>& entries_before,
                        size_t expected_len) {
  EXPECT_LT(run.status, 256) << "ended by a signal";
  EXPECT_EQ(run.status & ~DOCUMENTED_BITS, 0) << "status " << run.status;
  EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
  EXPECT_EQ(run.err, "");
  // A broken invariant ends the run with status 14 and a message, but it is a fault
  // whatever the input.
  EXPECT_EQ(run.out.find("internal assertion failed"), std::string::npos) << last_line(run.out);
  const int code = run.status & 15;
  // A file error names the system's reason on the line after it.
  const std::string line = code == 7 ? line_before_last(run.out) : last_line(run.out);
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
    // Hostile headers are about the tool's own checks; the C64 player is tested elsewhere.
    args.insert(args.end(), {"--player-check", "0", in, out});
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
  // 129 bytes: accepted, and both cut into the code, which runs on into RAM's power-up
  // pattern. v2 keeps 5 program bytes: init jumps past the end to $1006, a $00 (BRK).
  // v1 keeps 11: after LDA #$20, STA $fb, LDA #0 comes $100c, a $ff.
  cases.push_back({"v2 cut at 129", cut(v2, 129), kQuick, 16, "BRK instruction at $1006"});
  cases.push_back({"v1 cut at 129", cut(v1, 129), kQuick, 16, "Illegal opcode $ff at $100c"});
  // Cut inside play: LDY #0 is there, then the pattern's $ff at $1013.
  cases.push_back({"v2 cut inside play", cut(v2, 0x7c + 0x13), kQuick, 16, "Illegal opcode $ff at $1013"});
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
       {"--frames", "4", "-p", "ff"}, 12, "Relocating from $1000-$11ff to $ff00-$100ff\n"
       "Fatal Error: The relocated tune would run past $ffff; the highest page for it is $fe.\n"},
      // The PLA area returns once the stack is empty.
      {"init at $ea31", file(at(0x1000, 0xea31, 0x1003), rts_tune()), kQuick, 0, nullptr},
      {"play at $ea31", file(at(0x1000, 0x1000, 0xea31), rts_tune()), kQuick, 0, nullptr},
      {"play at $ea86", file(at(0x1000, 0x1000, 0xea86), rts_tune()), kQuick, 0, nullptr},
      // The zero page holds zeros: a BRK, and the analysis is flagged incomplete.
      {"init at $0002", file(at(0x1000, 0x0002, 0x1003), rts_tune()), kQuick, 16, "BRK instruction"},
      {"play at $0080", file(at(0x1000, 0x1000, 0x0080), rts_tune()), kQuick, 16, "BRK instruction"},
      // RAM's power-up pattern holds $ff at $ffff.
      {"play at $ffff", file(at(0x1000, 0x1000, 0xffff), rts_tune()), kQuick, 16, "Illegal opcode $ff at $ffff"},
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
      {"0 songs", songs(0), kQuick, 1, "The header gives 0 subtunes; a tune has 1 to 256.\n"},
      {"$0100 songs", songs(0x0100), {"--frames", "2"}, 0, "Verifying relocated subtune 256\n"},
      {"$0101 songs", songs(0x0101), kQuick, 1, "The header gives 257 subtunes; a tune has 1 to 256.\n"},
      {"$ffff songs", songs(0xffff), kQuick, 1, "The header gives 65535 subtunes; a tune has 1 to 256.\n"},
  };
  run_cases(cases);
}

// --- oversized and odd files ---

TEST(Hostile, OversizedFiles) {
  Bytes big = make_psid({}, pointer_tune());
  big.resize(200000, 0xea);
  Bytes garbage(200000);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  // The most data a tune can have: $0100-$ffff, over the stack and the I/O area wherever
  // it goes; and $0200-$cfff, which fits below the I/O area only where it is.
  const Bytes all = make_psid(at(0x0100, 0x0100, 0x0103), rts_tune(0xff00));
  const Bytes below_io = make_psid(at(0x0200, 0x0200, 0x0203), rts_tune(0xce00));
  const std::vector<HostileFile> cases = {
      // 65536 - $7c program bytes from $1000 run past $ffff.
      {"200000 bytes, valid header", big, kQuick, 12, nullptr},
      {"200000 bytes of garbage", garbage, kQuick, 1, nullptr},
      {"data $0100-$ffff", all, {"--frames", "4", "-p", "01"}, 12, "would overlap the stack"},
      {"data $0100-$ffff moved", all, {"--frames", "4", "-p", "02"}, 12, "would run past $ffff"},
      {"data $0200-$cfff", below_io, {"--frames", "4", "-p", "02"}, 0,
       "Warning: The relocated tune overlaps the system area at $0200-$03ff"},
      {"data $0200-$cfff moved", below_io, {"--frames", "4", "-p", "03"}, 12, "would overlap the I/O area"},
  };
  run_cases(cases);
}

// --- paths ---

struct PathCase {
  const char* label;
  std::string input;   // relative to the scratch folder; "" for the folder itself
  std::string output;  // relative to the scratch folder
  int status;
  std::string message;  // the whole line, with DIR for the scratch folder
  std::string reason;   // the system's reason, on the last line
};

TEST(Hostile, UnreadableInputsAndUnwritableOutputs) {
  const std::string dir = testsupport::scratch_dir();
  const Bytes tune = make_psid({}, pointer_tune());
  testsupport::write_file(dir + "/in.sid", tune);
  testsupport::write_file(dir + "/plain-file", kPrevious);
  std::filesystem::create_directory(dir + "/sub");
  const std::vector<PathCase> cases = {
      {"directory as input", "", "out.sid", 7, "Error reading DIR/", "Is a directory"},
      {"missing input", "missing.sid", "out.sid", 7, "Error reading DIR/missing.sid", "No such file or directory"},
      {"input below a regular file", "plain-file/in.sid", "out.sid", 7,
       "Error reading DIR/plain-file/in.sid", "Not a directory"},
      {"output below a regular file", "in.sid", "plain-file/out.sid", 7,
       "Error creating DIR/plain-file/out.sid", "Not a directory"},
      {"output in a missing folder", "in.sid", "missing/out.sid", 7,
       "Error creating DIR/missing/out.sid", "No such file or directory"},
      {"output is a folder", "in.sid", "sub", 7, "Error creating DIR/sub", "Is a directory"},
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
    EXPECT_EQ(line_before_last(run.out), message);
    EXPECT_EQ(last_line(run.out), c.reason);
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
  // Refused before the analysis: the error is all that is printed.
  EXPECT_EQ(run.out, "Error creating \nNo such file or directory\n");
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
  EXPECT_EQ(run.out, "Error creating " + locked + "/out.sid\nPermission denied\n");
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

TEST(Hostile, InputsFoundByFuzzing) {
  // The ceiling of the fuzz target was met while the constraint index grew; under the
  // real one the tool relocates it.
  run_cases({{"stop while the constraint index grew", relocation_test::kFoundIndexGrowth,
              relocation_test::kFuzzBudgets, 48, "Relocation successful."}});
}

}  // namespace
