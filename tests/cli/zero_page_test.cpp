// End-to-end runs on small tunes whose zero-page addresses must stay where they are: the
// addresses kept are not handed to the ones that move, and the addresses pinned with a
// warning keep their place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/assemble.h"
#include "support/psid.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t V2 = 0x7c;  // file offset of program byte 0 in a version 2 file
size_t at(uint16_t address) { return V2 + address - 0x1000; }

struct Relocation {
  testsupport::ToolRun run;
  Bytes output;
};

Relocation relocate(const Bytes& program, std::vector<std::string> options) {
  const std::string dir = testsupport::scratch_dir();
  const std::string input = testsupport::write_in(dir, "in.sid", testsupport::make_psid({}, program));
  const std::string output = dir + "/out.sid";
  options.insert(options.end(), {input, output});
  Relocation r{testsupport::run_tool(options), {}};
  if (testsupport::file_exists(output)) r.output = testsupport::read_file(output);
  return r;
}

// Play reads $80, which nobody writes, beside the variable $fb that init sets. Were $fb
// moved onto $80, play would read the variable there instead of the system's value.
Bytes unwritten_beside_variable_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x10, 0x10,  // 1003  JMP play
      0xa9, 0x11,        // 1006  init: LDA #$11
      0x85, 0xfb,        // 1008  STA $fb
      0xa9, 0x0f,        // 100a  LDA #$0f
      0x8d, 0x18, 0xd4,  // 100c  STA $d418
      0x60,              // 100f  RTS
      0xa5, 0x80,        // 1010  play: LDA $80  ; read, never written
      0x8d, 0x00, 0xd4,  // 1012  STA $d400
      0xa5, 0xfb,        // 1015  LDA $fb
      0x8d, 0x01, 0xd4,  // 1017  STA $d401
      0x60,              // 101a  RTS
  };
}

TEST(ZeroPage, AddressThatStaysIsNotGivenToAMovedVariable) {
  const Relocation r = relocate(unwritten_beside_variable_tune(), {"-p", "30", "--frames", "8"});
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  ASSERT_FALSE(r.output.empty());
  EXPECT_EQ(r.output[at(0x1011)], 0x80);
  EXPECT_EQ(r.output[at(0x1009)], 0x81);
  EXPECT_EQ(r.output[at(0x1016)], 0x81);
}

// Init reads through BIT $a2e6, whose operand bytes stay since they form an address
// outside the tune; play jumps into that operand, where the bytes read INC $a2. No byte
// can move that use of $a2, so $a2 stays where it is.
Bytes hidden_instruction_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x13, 0x10,  // 1003  JMP play
      0xa9, 0x00,        // 1006  init: LDA #$00
      0x85, 0xa2,        // 1008  STA $a2
      0x2c, 0xe6, 0xa2,  // 100a  BIT $a2e6   ; at $100b: INC $a2
      0xa5, 0xa2,        // 100d  LDA $a2
      0x8d, 0x00, 0xd4,  // 100f  STA $d400
      0x60,              // 1012  RTS
      0x4c, 0x0b, 0x10,  // 1013  play: JMP $100b
  };
}

// $fd is read by init before play writes it; play increments $fb, a read before the
// write in one call, and writes $fc before it reads it.
Bytes first_reads_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x0e, 0x10,  // 1003  JMP play
      0xa5, 0xfd,        // 1006  init: LDA $fd
      0x8d, 0x01, 0xd4,  // 1008  STA $d401
      0x60,              // 100b  RTS
      0xea, 0xea,        // 100c  NOP, NOP
      0xe6, 0xfb,        // 100e  play: INC $fb
      0xa5, 0xfb,        // 1010  LDA $fb
      0x8d, 0x00, 0xd4,  // 1012  STA $d400
      0xa9, 0x05,        // 1015  LDA #$05
      0x85, 0xfc,        // 1017  STA $fc
      0xa5, 0xfc,        // 1019  LDA $fc
      0x8d, 0x05, 0xd4,  // 101b  STA $d405
      0x85, 0xfd,        // 101e  STA $fd
      0x60,              // 1020  RTS
  };
}

// Play saves $fb on the stack, uses it as a counter's scratch cell and puts the saved
// value back: what $fb held before doesn't matter to the tune, so it moves.
Bytes save_and_restore_tune() {
  return {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x07, 0x10,  // 1003  JMP play
      0x60,              // 1006  init: RTS
      0xa5, 0xfb,        // 1007  play: LDA $fb
      0x48,              // 1009  PHA
      0xa9, 0x07,        // 100a  LDA #$07
      0x85, 0xfb,        // 100c  STA $fb
      0xa5, 0xfb,        // 100e  LDA $fb
      0x8d, 0x00, 0xd4,  // 1010  STA $d400
      0x68,              // 1013  PLA
      0x85, 0xfb,        // 1014  STA $fb
      0x60,              // 1016  RTS
  };
}

bool has_line(const std::string& out, const std::string& line) {
  return out.find(line + "\n") != std::string::npos;
}

const char MUST_STAY_A2[] = "Warning: Zero-page address $a2 is used through a byte that must stay. Not relocating it.";
const char READ_FIRST_FB[] = "Warning: Zero-page address $fb is read before it is written. Not relocating it.";
const char READ_FIRST_FD[] = "Warning: Zero-page address $fd is read before it is written. Not relocating it.";

TEST(ZeroPage, AddressUsedThroughAByteThatMustStayKeepsItsPlace) {
  for (const bool quiet : {false, true}) {
    std::vector<std::string> options{"-p", "30", "--frames", "8"};
    if (quiet) options.push_back("-q");
    const Relocation r = relocate(hidden_instruction_tune(), options);
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_EQ(has_line(r.run.out, MUST_STAY_A2), !quiet) << r.run.out;
    ASSERT_FALSE(r.output.empty());
    for (uint16_t operand : {0x1009, 0x100c, 0x100e}) EXPECT_EQ(r.output[at(operand)], 0xa2) << operand;
  }
}

TEST(ZeroPage, AddressReadBeforeItIsWrittenKeepsItsPlace) {
  for (const bool quiet : {false, true}) {
    std::vector<std::string> options{"-p", "30", "--frames", "8"};
    if (quiet) options.push_back("-q");
    const Relocation r = relocate(first_reads_tune(), options);
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_EQ(has_line(r.run.out, READ_FIRST_FB), !quiet) << r.run.out;
    EXPECT_EQ(has_line(r.run.out, READ_FIRST_FD), !quiet) << r.run.out;
    EXPECT_EQ(r.run.out.find("$fc"), std::string::npos) << r.run.out;
    ASSERT_FALSE(r.output.empty());
    for (uint16_t operand : {0x100f, 0x1011}) EXPECT_EQ(r.output[at(operand)], 0xfb) << operand;
    for (uint16_t operand : {0x1007, 0x101f}) EXPECT_EQ(r.output[at(operand)], 0xfd) << operand;
    EXPECT_EQ(r.output[at(0x1018)], 0x80);  // written first: moves
    EXPECT_EQ(r.output[at(0x101a)], 0x80);
  }
}

TEST(ZeroPage, AddressSavedAndRestoredMoves) {
  const Relocation r = relocate(save_and_restore_tune(), {"-p", "30", "--frames", "8"});
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  EXPECT_EQ(r.run.out.find("read before"), std::string::npos) << r.run.out;
  ASSERT_FALSE(r.output.empty());
  for (uint16_t operand : {0x1008, 0x100d, 0x100f, 0x1015}) EXPECT_EQ(r.output[at(operand)], 0x80) << operand;
}

TEST(ZeroPage, KeepingTheZeroPageNeedsNoPins) {
  const Relocation r = relocate(first_reads_tune(), {"-k", "-p", "30", "--frames", "8"});
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  EXPECT_EQ(r.run.out.find("read before"), std::string::npos) << r.run.out;
}

// Absolute-indexed uses of a zero-page address do not wrap within page 0: $a0 reached as
// $0010 + X with X = $90 (a value of no program byte) moves only where the operand's low
// byte needn't go below 0, to $90 or above.
constexpr const char* INDEXED_BY_X = R"(
        * = $1000
        jmp init
        jmp play
init    lda #0
        sta $a0
        rts
play    lda #$90
        and #$ff
        tax
        inc frame
        lda frame
        sta @w $10,x
        lda $a0
        sta $d418
        rts
frame   .byte 0
)";

// $f2 reached as $00f2 + Y, where the operand's low byte must stay (it also indexes the
// tune) and the LDY's immediate $00 moves: only at $f2 and above does the sum stay in
// page 0.
constexpr const char* INDEXED_BY_Y = R"(
        * = $1000
        jmp init
        jmp play
init    lda #0
        sta $f2
        rts
play    ldx store+1
        lda $1000,x
        ldy #0
        inc frame
        lda frame
store   sta @w $f2,y
        lda $f2
        sta $d418
        rts
frame   .byte 0
)";

TEST(ZeroPage, AbsoluteIndexedUsesStayInTheZeroPage) {
  const std::string stays_a0 =
      "Warning: Zero-page address $a0 is used through an absolute-indexed address that would leave the zero "
      "page. Not relocating it.";
  const struct {
    const char* source;
    std::vector<std::string> options;
    const char* zero_page;  // of the summary line
    bool warned;
  } cases[] = {
      {INDEXED_BY_X, {}, "zero page 90\n", false},
      {INDEXED_BY_X, {"-z", "80-8f"}, "zero page a0\n", true},
      {INDEXED_BY_X, {"-z", "80-8f", "-q"}, "zero page a0\n", false},
      {INDEXED_BY_Y, {}, "zero page f2\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zero_page);
    const auto assembled = testsupport::assemble(c.source);
    if (!assembled) GTEST_SKIP() << "no 64tass";
    const Bytes& program = assembled->bytes;
    ASSERT_FALSE(program.empty());
    std::vector<std::string> options{"--player-check", "0", "-p", "30", "--frames", "8"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const Relocation r = relocate(program, options);
    EXPECT_EQ(r.run.status, 0) << r.run.out;
    EXPECT_NE(r.run.out.find(c.zero_page), std::string::npos) << r.run.out;
    EXPECT_EQ(has_line(r.run.out, stays_a0), c.warned) << r.run.out;
  }
}

// A table of four variables spread round the zero page, all reached through
// `STA $00,X`: moving the operand's $00 would move all four by one displacement, which
// no place in $80-$ff takes, so the table's entries move instead, each on its own.
constexpr const char* SPREAD_TABLE = R"(
        * = $1000
        jmp init
        jmp play
vars    .byte $10, $50, $90, $d0
init    ldy #3
        lda #0
clear   ldx vars,y
base    sta $00,x
        dey
        bpl clear
        rts
play    ldy #3
loop    ldx vars,y
        inc $00,x
        lda $00,x
        sta $d400,y
        dey
        bpl loop
        rts
)";

TEST(ZeroPage, OperandThatCantMoveItsAddressesStaysAndTheTableMoves) {
  const auto assembled = testsupport::assemble(SPREAD_TABLE);
  if (!assembled) GTEST_SKIP() << "no 64tass";
  const Relocation r = relocate(assembled->bytes, {"--player-check", "0", "-p", "30", "--frames", "8"});
  EXPECT_EQ(r.run.status, 0) << r.run.out;
  ASSERT_FALSE(r.output.empty());
  const size_t vars = at(assembled->at("vars"));
  EXPECT_EQ(Bytes(r.output.begin() + static_cast<long>(vars), r.output.begin() + static_cast<long>(vars) + 4),
            (Bytes{0x80, 0x81, 0x82, 0x83}));
  EXPECT_EQ(r.output[at(static_cast<uint16_t>(assembled->at("base") + 1))], 0x00);
}

}  // namespace

namespace {

// The summary line of what stays outside -z comes after the per-address warnings, with
// and without -q, and only when something stays outside.
TEST(ZeroPage, AddressesKeptOutsideTheRangeAreSummedUp) {
  struct Case {
    const char* label;
    Bytes tune;
    std::vector<std::string> options;
    const char* line;  // "" for none
  };
  const std::vector<Case> cases = {
      {"pinned through a byte that must stay", hidden_instruction_tune(), {"-z", "f0-ff"},
       "Zero page kept outside $f0-$ff: a2"},
      {"read before written", first_reads_tune(), {"-z", "80-9f"}, "Zero page kept outside $80-$9f: fb fd"},
      {"read, never written", unwritten_beside_variable_tune(), {"-z", "90-ff"}, "Zero page kept outside $90-$ff: 80"},
      {"all of it with -k", unwritten_beside_variable_tune(), {"-k", "-z", "90-9f"},
       "Zero page kept outside $90-$9f: 80 fb"},
      {"pinned inside the range", hidden_instruction_tune(), {}, ""},
      {"everything moved", save_and_restore_tune(), {}, ""},
  };
  for (const Case& c : cases) {
    for (const bool quiet : {false, true}) {
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"-p", "30", "--frames", "8", "--player-check", "0"});
      if (quiet) options.push_back("-q");
      const Relocation r = relocate(c.tune, options);
      SCOPED_TRACE(std::string(c.label) + (quiet ? " -q" : ""));
      EXPECT_EQ(r.run.status, 0) << r.run.out;
      const size_t line = r.run.out.find("Zero page kept outside");
      if (*c.line == '\0') {
        EXPECT_EQ(line, std::string::npos) << r.run.out;
        continue;
      }
      EXPECT_TRUE(has_line(r.run.out, c.line)) << r.run.out;
      if (!quiet && c.options[0] != std::string("-k")) {
        EXPECT_GT(line, r.run.out.rfind("Warning: Zero-page address")) << r.run.out;
      }
    }
  }
}

}  // namespace
