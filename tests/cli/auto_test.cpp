// End-to-end runs of --auto on small tunes that fail for a reason with a known remedy:
// the tries in order, the "Retrying with" lines, the remedies kept or dropped, the exit
// status of the last try, and the remedies in the summary line and in summary.tsv.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "relocation/player_check.h"
#include "support/psid.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Init and play each count down X times Y: about 330000 cycles for init, 6600 for play.
Bytes slow_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x11, 0x10,  // 1003  JMP play
      0xa2, 0x00,        // 1006  init: LDX #$00
      0xa0, 0x00,        // 1008  outer: LDY #$00
      0x88,              // 100a  inner: DEY
      0xd0, 0xfd,        // 100b  BNE inner
      0xca,              // 100d  DEX
      0xd0, 0xf8,        // 100e  BNE outer
      0x60,              // 1010  RTS
      0xa2, 0x00,        // 1011  play: LDX #$00
      0xa0, 0x04,        // 1013  outer2: LDY #$04
      0x88,              // 1015  inner2: DEY
      0xd0, 0xfd,        // 1016  BNE inner2
      0xca,              // 1018  DEX
      0xd0, 0xf8,        // 1019  BNE outer2
      0xa9, 0x0f,        // 101b  LDA #$0f
      0x8d, 0x18, 0xd4,  // 101d  STA $d418
      0x60,              // 1020  RTS
  };
}

// Init never returns.
Bytes endless_init_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x09, 0x10,  // 1003  JMP play
      0x4c, 0x06, 0x10,  // 1006  init: JMP init
      0x60,              // 1009  play: RTS
  };
}

// A pointer at $fb/$fc, two zero-page addresses.
Bytes pointer_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x0f, 0x10,  // 1003  JMP play
      0xa9, 0x20,        // 1006  init: LDA #<table
      0x85, 0xfb,        // 1008  STA $fb
      0xa9, 0x10,        // 100a  LDA #>table
      0x85, 0xfc,        // 100c  STA $fc
      0x60,              // 100e  RTS
      0xa0, 0x00,        // 100f  play: LDY #$00
      0xb1, 0xfb,        // 1011  LDA ($fb),Y
      0x8d, 0x00, 0xd4,  // 1013  STA $d400
      0x60,              // 1016  RTS
      0, 0, 0, 0, 0, 0, 0, 0, 0,
      0x11, 0x22,        // 1020  table
  };
}

// Init starts a note; play runs LAX, which stops the analysis without -u, before the
// absolute read of the note's pitch at $1030 that must move with the tune. The flat
// verification stops at LAX in both versions alike; the C64 player runs it, and hears
// the relocated tune read the pitch from where it no longer is.
Bytes undocumented_tune() {
  static constexpr uint8_t code[] = {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x1b, 0x10,  // 1003  JMP play
      0xa9, 0x0f,        // 1006  init: LDA #$0f
      0x8d, 0x18, 0xd4,  // 1008  STA $d418
      0xa9, 0x11,        // 100b  LDA #$11
      0x8d, 0x01, 0xd4,  // 100d  STA $d401
      0xa9, 0xf0,        // 1010  LDA #$f0
      0x8d, 0x06, 0xd4,  // 1012  STA $d406
      0xa9, 0x11,        // 1015  LDA #$11
      0x8d, 0x04, 0xd4,  // 1017  STA $d404
      0x60,              // 101a  RTS
      0xa7, 0x02,        // 101b  play: LAX $02
      0xad, 0x30, 0x10,  // 101d  LDA pitch
      0x8d, 0x01, 0xd4,  // 1020  STA $d401
      0x60,              // 1023  RTS
  };
  Bytes program(0x31, 0);
  std::copy(std::begin(code), std::end(code), program.begin());
  program[0x30] = 0x22;  // 1030  pitch
  return program;
}

struct Relocation {
  testsupport::ToolRun run;
  bool written;
};

Relocation relocate(const Bytes& program, std::vector<std::string> options) {
  const std::string dir = testsupport::scratch_dir();
  const std::string input = testsupport::write_in(dir, "in.sid", testsupport::make_psid({}, program));
  const std::string output = dir + "/out.sid";
  options.insert(options.end(), {"--auto", "-p", "30", "--frames", "4", input, output});
  return {testsupport::run_tool(options), testsupport::file_exists(output)};
}

std::string text_of(const std::string& path) {
  const Bytes bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// The lines of `text` that start with `prefix`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return found;
}

TEST(Auto, RemediesTriedInOrderAndKeptWhenTheyHelp) {
  struct Case {
    const char* label;
    Bytes tune;
    std::vector<std::string> options;
    std::vector<std::string> retries;
    std::string summary_end;  // of the "Relocated tune:" line
  };
  const std::vector<Case> cases = {
      {"init budget, then play budget: both kept", slow_tune(), {"--init-cycles", "100000", "--play-cycles", "2000"},
       {"Retrying with --init-cycles 1000000: the init routine ran out of cycles.",
        "Retrying with --play-cycles 10000: a play call ran out of cycles."},
       "zero page none, needed --init-cycles 1000000 --play-cycles 10000"},
      {"zero page that does not fit", pointer_tune(), {"-z", "80-80"},
       {"Retrying with -k: the zero page does not fit into $80-$80."}, "zero page fb-fc, needed -k"},
      {"nothing to remedy", pointer_tune(), {}, {}, "zero page 80-81"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> options = c.options;
    options.insert(options.end(), {"--player-check", "0"});
    const Relocation r = relocate(c.tune, options);
    SCOPED_TRACE(c.label);
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_TRUE(r.written);
    EXPECT_EQ(lines_starting(r.run.out, "Retrying with "), c.retries) << r.run.out;
    // Every try has its lines: the header's summary once per try.
    EXPECT_EQ(lines_starting(r.run.out, "Test Tune, ").size(), c.retries.size() + 1) << r.run.out;
    const std::string last = testsupport::last_line(r.run.out);
    EXPECT_EQ(last.substr(last.size() - c.summary_end.size()), c.summary_end) << last;
  }
}

TEST(Auto, RemedyThatDoesNotHelpIsDroppedAndTheLastTryGivesTheStatus) {
  const Relocation r = relocate(endless_init_tune(), {"--init-cycles", "1000", "--player-check", "0"});
  EXPECT_EQ(r.run.status, 13) << r.run.out;
  EXPECT_FALSE(r.written);
  EXPECT_EQ(lines_starting(r.run.out, "Retrying with "),
            (std::vector<std::string>{"Retrying with --init-cycles 10000: the init routine ran out of cycles."}));
  EXPECT_EQ(testsupport::last_line(r.run.out), "Fatal Error: Max cycles exhausted during init routine. Infinite loop?");
}

TEST(Auto, UndocumentedOpcodeHeardByThePlayerCheck) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  const Relocation r = relocate(undocumented_tune(), {"--player-check", "1"});
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  EXPECT_TRUE(r.written);
  EXPECT_EQ(lines_starting(r.run.out, "Retrying with "),
            (std::vector<std::string>{"Retrying with -u: the analysis stopped at the undocumented opcode $a7."}));
  EXPECT_EQ(lines_starting(r.run.out, "Fatal Error: "), (std::vector<std::string>{"Fatal Error: Verification failed"}));
  EXPECT_EQ(testsupport::last_line(r.run.out),
            "Relocated tune: $3000-$3030, init $3000, play $3003, zero page none, needed -u");
}

TEST(Auto, BatchRowsNameTheRemediesOfEachTune) {
  const std::string dir = testsupport::scratch_dir();
  const std::string full = testsupport::write_in(dir, "full.sid", testsupport::make_psid({}, pointer_tune()));
  const std::string slow = testsupport::write_in(dir, "slow.sid", testsupport::make_psid({}, slow_tune()));
  const std::string endless = testsupport::write_in(dir, "endless.sid", testsupport::make_psid({}, endless_init_tune()));
  const testsupport::ToolRun run =
      testsupport::run_tool({"--auto", "-z", "80-80", "--init-cycles", "100000", "--play-cycles", "2000", "-p", "30",
                             "--frames", "4", "--player-check", "0", "-j", "2", "-o", dir + "/out", full, slow,
                             endless});
  EXPECT_EQ(run.status, 13) << run.out;
  const std::string tsv = text_of(dir + "/out/summary.tsv");
  const auto cells = [](const std::string& line) {
    std::vector<std::string> out;
    for (size_t at = 0;;) {
      const size_t tab = line.find('\t', at);
      out.push_back(line.substr(at, tab - at));
      if (tab == std::string::npos) return out;
      at = tab + 1;
    }
  };
  const std::vector<std::string> header = lines_starting(tsv, "file\t");
  ASSERT_EQ(header.size(), 1u);
  const std::vector<std::string> names = cells(header[0]);
  const size_t column = static_cast<size_t>(std::find(names.begin(), names.end(), "remedies") - names.begin());
  ASSERT_LT(column, names.size());
  const auto remedies_of = [&](const std::string& file) {
    const std::vector<std::string> row = lines_starting(tsv, file + "\t");
    return row.size() == 1 ? cells(row[0]).at(column) : "(no row)";
  };
  EXPECT_EQ(remedies_of(full), "-k");
  EXPECT_EQ(remedies_of(slow), "--init-cycles 1000000 --play-cycles 10000");
  EXPECT_EQ(remedies_of(endless), "--init-cycles 1000000") << "the last try's, which failed";
  const std::string log = text_of(dir + "/out/full.sid.log");
  EXPECT_EQ(lines_starting(log, "Retrying with "),
            (std::vector<std::string>{"Retrying with -k: the zero page does not fit into $80-$80."}));
}

}  // namespace
