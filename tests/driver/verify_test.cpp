// Verification's register comparison and verdict: which register differences count as
// pitch or pulse mismatches, which stop the tool, and how the percentages round.
#include "driver/verify.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "driver/report.h"
#include "driver/settings.h"
#include "emulator/machine.h"
#include "support/capture.h"

namespace {

using ::testing::ExitedWithCode;

// Two emulated machines start with equal bytes at $d400-$d41f, a test flips registers on machine
// B, and the comparison or the verdict is then run on that state. Machine A holds the expected
// values and machine B those of the relocated code. Both machines and the driver settings are
// globals, so they are reset around each test. Outcomes that end the tool run as death tests in a
// child process, which leaves the parent's counters and settings as they were.
class Verify : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int r = 0; r < 32; ++r) {
      // Each register gets a distinct value derived from its offset, so an expected message can be
      // computed by hand: $d404 holds $40 + $04 = $44, and $d418 holds $58.
      emu::machine_a.contents[static_cast<size_t>(0xd400 + r)] = static_cast<uint8_t>(0x40 + r);
      emu::machine_b.contents[static_cast<size_t>(0xd400 + r)] = static_cast<uint8_t>(0x40 + r);
    }
    reset_settings();
  }
  void TearDown() override { reset_settings(); }
  static void reset_settings() {
    driver::force = 0;
    driver::strict = 0;
    driver::tolerance = 2;
    driver::exit_status = 0;
  }
  static void differ(std::initializer_list<int> registers) {
    // Flipping the lowest bit guarantees a difference of one: $44 becomes $45, but $55 becomes
    // $54. Flips accumulate until SetUp runs again, and naming a register twice would restore it.
    for (int r : registers) emu::machine_b.contents[static_cast<size_t>(0xd400 + r)] ^= 0x01;
  }
};

struct RegisterCase {
  // An initializer_list does not own its elements; they live as long as the array of cases that
  // was initialised with them.
  std::initializer_list<int> registers;
  int pitches;
  int pulses;
};

TEST_F(Verify, VoiceRegistersCountOncePerVoice) {
  const RegisterCase cases[] = {
      {{}, 0, 0},
      {{0x00}, 1, 0},
      {{0x00, 0x01}, 1, 0},        // both frequency bytes of voice 1: one sample
      {{0x07, 0x0f}, 2, 0},        // voice 2 high, voice 3 low
      {{0x02}, 0, 1},
      {{0x09, 0x0a, 0x10}, 0, 2},  // voice 2 pulse both bytes, voice 3 pulse low
      {{0x01, 0x03, 0x0e, 0x11}, 2, 2},
      {{0x1d, 0x1e, 0x1f}, 0, 0},  // beyond $d41c: not compared
  };
  for (const RegisterCase& c : cases) {
    // Undoes the flips of the previous case, which would otherwise add to this one.
    SetUp();
    differ(c.registers);
    // Nonzero starting values show that the comparison adds to the caller's counters instead of
    // overwriting them.
    int pitches = 10;
    int pulses = 20;
    driver::compare_sid_state(7, pitches, pulses);
    EXPECT_EQ(pitches, 10 + c.pitches) << "case with " << c.registers.size() << " registers";
    EXPECT_EQ(pulses, 20 + c.pulses) << "case with " << c.registers.size() << " registers";
  }
}

// A time of -1 selects the "After the init routine" wording. The status already pending is ORed
// with the fatal code, so the process ends with 32 | 10 = 42.
TEST_F(Verify, ControlRegisterStopsAfterInit) {
  differ({0x04});
  int pitches = 0;
  int pulses = 0;
  driver::exit_status = driver::EXIT_OOB_WRITES;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        driver::compare_sid_state(-1, pitches, pulses);
      },
      ExitedWithCode(32 | 10),
      "^Wrong SID state! After the init routine, \\$d404 should be \\$44, but the relocated "
      "code has written \\$45\\.\n$");
}

// Nothing is pending here, so the exit code is the bare 10. A time of zero or more is printed as a
// number.
TEST_F(Verify, VolumeRegisterStopsAtPlayCall) {
  differ({0x18});
  int pitches = 0;
  int pulses = 0;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        driver::compare_sid_state(12, pitches, pulses);
      },
      ExitedWithCode(10),
      "^Wrong SID state! At time 12, \\$d418 should be \\$58, but the relocated code has "
      "written \\$59\\.\n$");
}

TEST_F(Verify, ForceReportsEveryWrongRegisterAndGoesOn) {
  driver::force = 1;
  // $00 is a pitch difference and only raises the counter, while the other three each print a
  // line, in ascending register order. $1c is the last register compared.
  differ({0x00, 0x04, 0x15, 0x1c});
  int pitches = 0;
  int pulses = 0;
  const std::string out =
      testsupport::capture_stdout([&] { driver::compare_sid_state(3, pitches, pulses); });
  EXPECT_EQ(out,
            "Wrong SID state! At time 3, $d404 should be $44, but the relocated code has written "
            "$45.\n"
            "Wrong SID state! At time 3, $d415 should be $55, but the relocated code has written "
            "$54.\n"
            "Wrong SID state! At time 3, $d41c should be $5c, but the relocated code has written "
            "$5d.\n");
  EXPECT_EQ(pitches, 1);
  EXPECT_EQ(pulses, 0);
}

TEST(VerifyPercentage, RoundsHalfAwayFromZero) {
  EXPECT_EQ(driver::mismatch_percentage(3, 600), 1);  // 0.5
  EXPECT_EQ(driver::mismatch_percentage(1, 600), 0);
  EXPECT_EQ(driver::mismatch_percentage(1, 3), 33);
  EXPECT_EQ(driver::mismatch_percentage(2, 3), 67);
  // 2.5 separates this rule from rounding half to even, which would give 2.
  EXPECT_EQ(driver::mismatch_percentage(5, 200), 3);  // 2.5
  EXPECT_EQ(driver::mismatch_percentage(0, 1), 0);
}

struct VerdictCase {
  const char* what;
  // Pitch mismatches, pulse mismatches, and the number of samples that both percentages are taken
  // of: 7 pulses in 300 are 2.33%, printed as 2%.
  driver::VerifyCounts counts;
  int tolerance, strict, force;
  const char* output;  // the whole verdict of a run that goes on
  int status;          // exit_status afterwards
};

TEST_F(Verify, VerdictsThatLetTheRunGoOn) {
  const VerdictCase cases[] = {
      {"clean", {0, 0, 600}, 2, 0, 0,
       "Bad pitches:               0, 0%\nBad pulse widths:          0, 0%\n"
       "Relocation successful.\n",
       0},
      {"0.5% rounds to 1% and -t 1 allows it", {3, 0, 600}, 1, 0, 0,
       "Bad pitches:               3, 1%\nBad pulse widths:          0, 0%\n"
       "Relocation successful with some mismatching pitches.\n",
       64},
      {"pulses alone without -s", {0, 7, 300}, 2, 0, 0,
       "Bad pitches:               0, 0%\nBad pulse widths:          7, 2%\n"
       "Relocation successful with some mismatching pulse widths.\n",
       64},
      {"-f with too many pitches and strict pulses", {90, 9, 300}, 0, 1, 1,
       "Bad pitches:               90, 30%\nBad pulse widths:          9, 3%\n"
       "Relocation successful with some mismatching pitches.\n",
       64},
  };
  for (const VerdictCase& c : cases) {
    // The status has to be cleared for each case, because a verdict with mismatches leaves 64 in
    // it.
    driver::exit_status = 0;
    driver::tolerance = c.tolerance;
    driver::strict = c.strict;
    driver::force = c.force;
    const std::string out = testsupport::capture_stdout([&] { driver::report_verdict(c.counts); });
    EXPECT_EQ(out, c.output) << c.what;
    EXPECT_EQ(driver::exit_status, c.status) << c.what;
  }
}

// One pitch in 600 prints as 0%, yet it fails: with a tolerance of zero the count decides, not the
// rounded percentage.
TEST_F(Verify, ZeroToleranceFailsOnASinglePitch) {
  driver::tolerance = 0;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        driver::report_verdict({1, 0, 600});
      },
      ExitedWithCode(64 | 10),
      "Bad pitches:               1, 0%\nBad pulse widths:          0, 0%\n"
      "Fatal Error: Relocation failed; too many mismatching pitches\\.\n\n$");
}

// Both failures exit with 64 | 10 = 74, so only the message shows that the pitch check comes
// first.
TEST_F(Verify, PitchFailureWinsOverStrictPulses) {
  driver::strict = 1;
  driver::tolerance = 0;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        driver::report_verdict({3, 3, 600});
      },
      ExitedWithCode(64 | 10), "too many mismatching pitches");
}

// A single pulse in 600 rounds to 0% and still fails, since the strict setting allows none. The
// pitch tolerance does not apply to pulses.
TEST_F(Verify, StrictFailsOnPulses) {
  driver::strict = 1;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        driver::report_verdict({0, 1, 600});
      },
      ExitedWithCode(64 | 10),
      "Fatal Error: Relocation failed; mismatching pulse widths and strict flag given\\.\n\n$");
}

}  // namespace
