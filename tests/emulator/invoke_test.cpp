// Init and play calls: their accumulator, budgets, messages and fatal stops.
#include <gtest/gtest.h>

#include <string>

#include "driver/report.h"
#include "driver/settings.h"
#include "emulator/machine.h"
#include "support/capture.h"
#include "support/emu_program.h"
#include "tracking/reloc.h"

namespace {

using testsupport::capture_stdout;
using testsupport::load_program;

// A few bytes of 6502 code at $1000 offer one entry point for each way a call can end: return,
// BRK, endless loop and illegal opcode. Tests pass one of these addresses to call_init or
// call_play and check the result code, the printed text and what was stored at $40. The machine,
// settings and exit status are globals, so SetUp restores them and reloads the program before each
// test. Endings that stop the tool are checked in a child process.
class InvokeTest : public ::testing::Test {
 protected:
  emu::Machine& m = emu::machine_a;
  void SetUp() override {
    tracking::analysing = 0;
    driver::force = 0;
    driver::exit_status = 0;
    driver::init_cycles = 1000000;
    driver::play_cycles = 20000;
    // $1000: 85 40     STA $40     init: keeps A
    // $1002: 60        RTS
    // $1003: 00        BRK
    // $1004: 4C 04 10  JMP $1004   forever
    // $1007: 4C 31 EA  JMP $EA31   into the PLA area
    // $100A: 02        illegal
    load_program(m, 0x1000, {0x85, 0x40, 0x60, 0x00, 0x4c, 0x04, 0x10, 0x4c, 0x31, 0xea, 0x02});
  }
};

TEST_F(InvokeTest, InitReturnsQuietlyWithTheSubtuneInA) {
  int result = -1;
  EXPECT_EQ(capture_stdout([&] { result = emu::call_init(m, 0x1000, 0x103); }), "");
  EXPECT_EQ(result, emu::RUN_RETURNED);
  // The routine stores A, which shows that just the low byte of the subtune $103 arrives. The
  // memory cell is the witness, since no registers are returned.
  EXPECT_EQ(m.contents[0x40], 0x03);
  EXPECT_EQ(capture_stdout([&] { result = emu::call_init(m, 0x1007, 0); }), "");
  EXPECT_EQ(result, emu::RUN_RETURNED);
}

TEST_F(InvokeTest, InitThatStopsReportsAndGoesOn) {
  int result = -1;
  EXPECT_EQ(capture_stdout([&] { result = emu::call_init(m, 0x1003, 0); }), "BRK instruction\n");
  EXPECT_EQ(result, emu::RUN_BRK);
  EXPECT_EQ(capture_stdout([&] { result = emu::call_init(m, 0x100a, 0); }),
            "Illegal opcode: $02 (PC = $100b)\nIllegal opcode\n");
  EXPECT_EQ(result, emu::RUN_ILLEGAL);
}

TEST_F(InvokeTest, InitThatNeverEndsIsFatalEvenWhenForced) {
  // Forcing doesn't rescue an endless init routine, unlike an endless play call.
  driver::force = 1;
  driver::exit_status = driver::EXIT_OOB_WRITES;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        emu::call_init(m, 0x1004, 0);
      },
      testing::ExitedWithCode(driver::EXIT_OOB_WRITES | driver::EXIT_CYCLES),
      "^Fatal Error: Max cycles exhausted during init routine. Infinite loop\\?\n$");
}

TEST_F(InvokeTest, PlayStartsWithAZeroAndPrefixesItsLines) {
  EXPECT_EQ(emu::call_play(m, 0x1000, ""), 0);
  EXPECT_EQ(m.contents[0x40], 0x00);
  int result = -1;
  EXPECT_EQ(capture_stdout([&] { result = emu::call_play(m, 0x1003, "Old version: "); }),
            "Old version: BRK instruction\n");
  EXPECT_EQ(result, emu::RUN_BRK);
  EXPECT_EQ(capture_stdout([&] { result = emu::call_play(m, 0x100a, "New version: "); }),
            "Illegal opcode: $02 (PC = $100b)\nNew version: Illegal opcode\n");
  EXPECT_EQ(result, emu::RUN_ILLEGAL);
  // With force set, running out of cycles becomes a message and a result code instead of ending
  // the tool.
  driver::force = 1;
  EXPECT_EQ(capture_stdout([&] { result = emu::call_play(m, 0x1004, "Old version: "); }),
            "Old version: Max cycles exhausted (infinite loop?)\n");
  EXPECT_EQ(result, emu::RUN_CYCLES);
}

TEST_F(InvokeTest, PlayThatNeverEndsIsFatalUnlessForced) {
  driver::exit_status = driver::EXIT_MISMATCHES;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        emu::call_play(m, 0x1004, "");
      },
      testing::ExitedWithCode(driver::EXIT_MISMATCHES | driver::EXIT_CYCLES),
      "^Fatal Error: Max cycles exhausted during playroutine. Infinite loop\\?\n$");
}

TEST_F(InvokeTest, MissingPlayAddressEndsWithoutARun) {
  // A play address of zero means there is none. The pending status set here does not show up in
  // the exit code, which is EXIT_NO_PLAY alone.
  driver::exit_status = driver::EXIT_OOB_WRITES;
  m.read_map.fill(0);
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        emu::call_play(m, 0, "New version: ");
      },
      testing::ExitedWithCode(driver::EXIT_NO_PLAY),
      "^New version: Couldn't determine address of playroutine.$");
}

TEST_F(InvokeTest, BudgetsComeFromTheSettings) {
  // A 3-cycle loop: 1000 cycles cover 333 rounds, the 334th can't be afforded.
  driver::init_cycles = 1000;
  driver::exit_status = 0;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        emu::call_init(m, 0x1004, 0);
      },
      testing::ExitedWithCode(driver::EXIT_CYCLES), "init routine");
  driver::play_cycles = 2;
  // Needed for the call to come back at all, so that the stop address can be examined.
  driver::force = 1;
  int result = -1;
  capture_stdout([&] { result = emu::call_play(m, 0x1000, ""); });  // STA $40 costs 2, RTS 6
  EXPECT_EQ(result, emu::RUN_CYCLES);
  // The budget of 2 pays exactly for the store, so the run stops at the RTS that follows it.
  EXPECT_EQ(emu::last_stop_pc, 0x1002);
}

}  // namespace
