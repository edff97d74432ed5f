// End-to-end runs on a tune that clears workspace reaching past the last page of its
// data: relocated again on a range widened by that page, or not, with the hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "support/psid.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t V2 = 0x7c;  // file offset of program byte 0 in a version 2 file
size_t at(uint16_t address) { return V2 + address - 0x1000; }

constexpr uint16_t READS_FIRST_INIT = 0x1020;
constexpr uint16_t TWO_PAGES_INIT = 0x1030;

// Data $1000-$10ff. Init clears $10fa+X for X = 7..0: X = 7 and 6 land in page $11,
// which makes the table's high byte stay, and X = 5 needs it moved. Play reads the
// workspace back. The other inits read page $11 first, or clear workspace in page $12 too.
Bytes workspace_tune() {
  static constexpr uint8_t code[] = {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x13, 0x10,  // 1003  JMP play
      0xa2, 0x07,        // 1006  init: LDX #$07
      0xa9, 0x21,        // 1008  loop: LDA #$21
      0x9d, 0xfa, 0x10,  // 100a  STA $10fa,X
      0xca,              // 100d  DEX
      0x10, 0xf8,        // 100e  BPL loop
      0x60,              // 1010  RTS
      0xea, 0xea,        // 1011  NOP, NOP
      0xad, 0x00, 0x11,  // 1013  play: LDA $1100
      0x8d, 0x00, 0xd4,  // 1016  STA $d400
      0xad, 0xfa, 0x10,  // 1019  LDA $10fa
      0x8d, 0x01, 0xd4,  // 101c  STA $d401
      0x60,              // 101f  RTS
      0xad, 0x01, 0x11,  // 1020  reads_first: LDA $1101
      0x8d, 0x18, 0xd4,  // 1023  STA $d418
      0x4c, 0x06, 0x10,  // 1026  JMP init
      0xea, 0xea, 0xea,  // 1029  NOP, NOP, NOP
      0xea, 0xea, 0xea,  // 102c  NOP, NOP, NOP
      0xea,              // 102f  NOP
      0xa2, 0x07,        // 1030  two_pages: LDX #$07
      0xa9, 0x21,        // 1032  loop2: LDA #$21
      0x9d, 0xfa, 0x11,  // 1034  STA $11fa,X  ; into page $12 as well
      0xca,              // 1037  DEX
      0x10, 0xf8,        // 1038  BPL loop2
      0x4c, 0x06, 0x10,  // 103a  JMP init
  };
  Bytes program(256, 0);
  std::copy(std::begin(code), std::end(code), program.begin());
  return program;
}

struct Relocation {
  testsupport::ToolRun run;
  Bytes output;
};

Relocation relocate(uint16_t init, std::vector<std::string> options) {
  testsupport::PsidFields fields;
  fields.init_address = init;
  const std::string dir = testsupport::scratch_dir();
  const std::string input = testsupport::write_in(dir, "in.sid", testsupport::make_psid(fields, workspace_tune()));
  const std::string output = dir + "/out.sid";
  options.insert(options.end(), {"--frames", "8", input, output});
  Relocation r{testsupport::run_tool(options), {}};
  if (testsupport::file_exists(output)) r.output = testsupport::read_file(output);
  return r;
}

bool has(const std::string& out, const std::string& text) { return out.find(text) != std::string::npos; }

const char INCONSISTENCY[] =
    "Inconsistency: Want to relocate one of {$100c (static)} but this would contradict other equations.\n";
const char NOTE[] = "Note: the tune uses page $11 next to its data as workspace; relocating $10-$11 instead.\n";

TEST(Workspace, PageWrittenBeforeItIsReadWidensTheRange) {
  const Relocation r = relocate(0x1000, {"-p", "30"});
  EXPECT_EQ(r.run.status, 32) << r.run.out;
  const std::string expected_tail = std::string(INCONSISTENCY) + NOTE +
                                    "Relocating from $1000-$11ff to $3000-$31ff\n"
                                    "Analysing subtune 1\n";
  EXPECT_TRUE(has(r.run.out, "Analysing subtune 1\n" + expected_tail)) << r.run.out;
  EXPECT_TRUE(has(r.run.out, "Relocation successful.\n")) << r.run.out;
  ASSERT_FALSE(r.output.empty());
  EXPECT_EQ(r.output[at(0x100c)], 0x30);
  EXPECT_EQ(r.output[at(0x1015)], 0x31);
  EXPECT_EQ(r.output[at(0x101b)], 0x30);
}

TEST(Workspace, RangeIsWidenedOnlyOnce) {
  const Relocation r = relocate(TWO_PAGES_INIT, {"-p", "30"});
  EXPECT_EQ(r.run.status, 8) << r.run.out;
  EXPECT_TRUE(has(r.run.out, std::string(INCONSISTENCY) + NOTE + "Relocating from $1000-$11ff to $3000-$31ff\n"))
      << r.run.out;
  EXPECT_TRUE(has(r.run.out,
                  "Inconsistency: Want to relocate one of {$1036 (static)} but this would contradict other equations.\n"
                  "Hint: the tune uses the page next to its data as workspace; a wider -r, e.g. -r 10-12, may "
                  "help.\n"))
      << r.run.out;
  EXPECT_TRUE(r.output.empty());
}

TEST(Workspace, NotWidened) {
  const struct {
    const char* what;
    uint16_t init;
    std::vector<std::string> options;
    const char* hint;
  } cases[] = {
      {"range given", 0x1000, {"-p", "30", "-r", "10-10"},
       "Hint: the tune uses the page next to its data as workspace; a wider -r, e.g. -r 10-11, may help.\n"},
      {"page read first", READS_FIRST_INIT, {"-p", "30"},
       "Hint: the tune writes next to its data; a wider -r, e.g. -r 10-11, may help.\n"},
      // $cf00-$d0ff would overlap the I/O area.
      {"no room at the destination", 0x1000, {"-p", "cf"},
       "Hint: the tune uses the page next to its data as workspace; a wider -r, e.g. -r 10-11, may help.\n"},
  };
  for (const auto& c : cases) {
    const Relocation r = relocate(c.init, c.options);
    EXPECT_EQ(r.run.status, 8) << c.what << "\n" << r.run.out;
    EXPECT_TRUE(has(r.run.out, std::string(INCONSISTENCY) + c.hint)) << c.what << "\n" << r.run.out;
    EXPECT_FALSE(has(r.run.out, "Note:")) << c.what;
    EXPECT_TRUE(r.output.empty()) << c.what;
  }
}

}  // namespace
