// End-to-end runs of -p auto on a two-page tune that writes outside itself: the page
// chosen after the analysis, clear of that memory, of the avoided pages and, while any
// page allows, of the ROMs; the stop when no page fits; a page per tune in a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/psid.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both entry points lie in the same program and share its play routine. They are offsets into the
// code array plus $1000, so a byte added or removed before $1016 moves them.
constexpr uint16_t WRITES_OUTSIDE_INIT = 0x1006;
constexpr uint16_t CLEAN_INIT = 0x1016;

// Data $1000-$1100, pages $10-$11. One init also writes $0880, outside the tune.
Bytes two_page_tune() {
  static constexpr uint8_t code[] = {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x0f, 0x10,  // 1003  JMP play
      0xa9, 0x0f,        // 1006  init: LDA #$0f
      0x8d, 0x18, 0xd4,  // 1008  STA $d418
      0x8d, 0x80, 0x08,  // 100b  STA $0880
      0x60,              // 100e  RTS
      0xad, 0x00, 0x11,  // 100f  play: LDA $1100
      0x8d, 0x00, 0xd4,  // 1012  STA $d400
      0x60,              // 1015  RTS
      0xa9, 0x0f,        // 1016  clean_init: LDA #$0f
      0x8d, 0x18, 0xd4,  // 1018  STA $d418
      0x60,              // 101b  RTS
  };
  // One byte beyond 0x100 is enough to occupy a second page. With 0x100 bytes the tune would fit
  // one page, and the expected pages and ranges below would no longer hold.
  Bytes program(0x101, 0);
  std::copy(std::begin(code), std::end(code), program.begin());
  program[0x100] = 0x42;  // 1100
  return program;
}

Bytes tune_file(uint16_t init) {
  testsupport::PsidFields fields;
  fields.init_address = init;
  return testsupport::make_psid(fields, two_page_tune());
}

// The load address in a version 2 header.
int load_of(const Bytes& file) { return file.size() > 9 ? file[8] * 256 + file[9] : -1; }

// Only the end of the line is anchored, so text before it on the same line still matches. The
// argument may itself hold a newline, to require two lines in a row.
bool has_line(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

TEST(AutoPage, FirstPageClearOfWhatTheTuneWritesAndOfTheAvoidedPages) {
  const struct {
    const char* what;
    uint16_t init;
    std::vector<std::string> options;
    // Start of the first two adjacent pages that are free. In the third case $0880 rules out page
    // $08, --avoid rules out $09-$0f and the tune's own $10-$11 are passed over, which leaves $12.
    int page;
  } cases[] = {
      {"nothing written outside", CLEAN_INIT, {}, 0x08},
      {"$0880 written", WRITES_OUTSIDE_INIT, {}, 0x09},
      {"avoided up to its own pages", WRITES_OUTSIDE_INIT, {"--avoid", "09-0f"}, 0x12},
      {"two ranges", CLEAN_INIT, {"--avoid", "08-0f,12-7f"}, 0x80},
      {"only under a ROM is left", CLEAN_INIT, {"--avoid", "$08-$9f,c0-cf"}, 0xa0},
      {"later -p auto after a page", CLEAN_INIT, {"-p", "40", "-p", "auto"}, 0x08},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = testsupport::scratch_dir();
    const std::string input = testsupport::write_in(dir, "in.sid", tune_file(c.init));
    std::vector<std::string> options = {"-p", "auto"};
    // The case's options follow the leading -p auto, so the last case passes auto, 40, auto, and
    // the final one must win.
    options.insert(options.end(), c.options.begin(), c.options.end());
    options.insert(options.end(), {"--frames", "4", "--player-check", "0", input, dir + "/out.sid"});
    const testsupport::ToolRun run = testsupport::run_tool(options);
    // The low four bits hold the failure code; higher bits are flags that may accompany a written
    // tune.
    EXPECT_EQ(run.status & 15, 0) << run.out;
    char destination[64];
    std::snprintf(destination, sizeof destination, "Destination: page $%02x (the first that fits).", c.page);
    char relocating[64];
    // Whole pages are reported, although the data ends at $1100: page $09 gives $0900-$0aff.
    std::snprintf(relocating, sizeof relocating, "Relocating from $1000-$11ff to $%04x-$%04x", c.page * 256,
                  c.page * 256 + 0x1ff);
    EXPECT_TRUE(has_line(run.out, std::string(destination) + "\n" + relocating)) << run.out;
    ASSERT_TRUE(testsupport::file_exists(dir + "/out.sid"));
    EXPECT_EQ(load_of(testsupport::read_file(dir + "/out.sid")), c.page * 256);
    // Comparing two booleans checks both directions: the ROM note must appear for $a0 and be
    // absent for every other page.
    EXPECT_EQ(run.out.find("under the BASIC ROM") != std::string::npos, c.page == 0xa0) << run.out;
  }
}

TEST(AutoPage, NoPageFitsStopsWithTheRangeStatus) {
  const std::string dir = testsupport::scratch_dir();
  const std::string input = testsupport::write_in(dir, "in.sid", tune_file(WRITES_OUTSIDE_INIT));
  // Page $08 is lost to the write at $0880, $10-$11 to the tune itself and $d0-$df to the I/O
  // area. With the avoided ranges these merge into the two blocks of the message.
  const testsupport::ToolRun run = testsupport::run_tool(
      {"-p", "auto", "--avoid", "0a-0f,12-cf,e0-fe", "--frames", "4", "--player-check", "0", input, dir + "/out.sid"});
  EXPECT_EQ(run.status, 12) << run.out;
  // Left: $0900-$09ff and $ff00-$ffff, one page each.
  EXPECT_TRUE(has_line(run.out, "Fatal Error: No page fits a tune of 2 pages outside $0000-$08ff, $0a00-$feff."))
      << run.out;
  EXPECT_FALSE(testsupport::file_exists(dir + "/out.sid"));
}

TEST(AutoPage, EachTuneOfABatchGetsItsOwnPage) {
  const std::string dir = testsupport::scratch_dir();
  const std::string writes = testsupport::write_in(dir, "writes.sid", tune_file(WRITES_OUTSIDE_INIT));
  const std::string clean = testsupport::write_in(dir, "clean.sid", tune_file(CLEAN_INIT));
  // The writing tune comes first, so a page carried over from it would put the clean tune at $0900
  // instead of $0800.
  const testsupport::ToolRun run = testsupport::run_tool(
      {"-p", "auto", "--frames", "4", "--player-check", "0", "-o", dir + "/out", writes, clean});
  EXPECT_EQ(run.status & 15, 0) << run.out;
  EXPECT_EQ(load_of(testsupport::read_file(dir + "/out/writes.sid")), 0x0900);
  EXPECT_EQ(load_of(testsupport::read_file(dir + "/out/clean.sid")), 0x0800);
}

TEST(AutoPage, RefusedValues) {
  // The bad lists are a reversed range, a trailing comma, trailing junk and a page above $ff.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--avoid", "20-3f"}, "Fatal Error: --avoid needs -p auto"},
      {{"-p", "auto", "--avoid", "3f-20"}, "Fatal Error: Invalid pages to avoid"},
      {{"-p", "auto", "--avoid", "20-3f,"}, "Fatal Error: Invalid pages to avoid"},
      {{"-p", "auto", "--avoid", "20-3fz"}, "Fatal Error: Invalid pages to avoid"},
      {{"-p", "auto", "--avoid", "20-100"}, "Fatal Error: Invalid pages to avoid"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    // Neither file is created here, so the refusal has to come before the input is read.
    args.insert(args.end(), {"in.sid", "out.sid"});
    const testsupport::ToolRun run = testsupport::run_tool(args);
    EXPECT_EQ(run.status, 6) << c.args.back();
    // Searching backwards from position 0 matches only at the start, so nothing may be printed
    // before the message.
    EXPECT_EQ(run.out.rfind(c.message, 0), 0u) << run.out;
  }
}

}  // namespace
