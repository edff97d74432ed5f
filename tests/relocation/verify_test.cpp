// Verification's register comparison and verdict: which register differences count as
// pitch or pulse mismatches, which stop the relocation, and how the percentages round.
// Each case has a session of its own whose machines hold the two SID states.
#include "relocation/verify.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "base/status.h"
#include "relocation/session_helpers.h"
#include "support/psid.h"

namespace {

using relocation_test::stop_status_of;

// Machine A stands for the input and machine B for the relocated code: messages give A's value as
// what a register should be and B's as what was written. The first helper that needs the session
// builds it from the settings as they are at that moment.
class Verify : public ::testing::Test {
 protected:
  // A session made on first use, so that a case can change the settings before; both
  // machines hold $40-$5f in $d400-$d41f.
  relocation::Session& session() { return steps().session; }
  relocation::Verifier& verifier() {
    // This call creates verifier_, so it must come before the dereference.
    steps();
    return *verifier_;
  }
  void fresh() {
    // The verifier is built from parts of steps_, so it is dropped first. The settings stay, and
    // the next use builds a new session from them.
    verifier_.reset();
    steps_.reset();
  }
  void differ(std::initializer_list<int> registers) {
    // Flipping bit 0 in B alone turns $44 at $d404 into $45 and $55 at $d415 into $54. Naming a
    // register twice would undo the change.
    for (int r : registers) steps().b().contents[static_cast<size_t>(0xd400 + r)] ^= 0x01;
  }
  // The status of the stop that comparing at `time` ends with, or -1.
  int compare(int time, int64_t& pitches, int64_t& pulses) {
    return stop_status_of([&] { relocation::compare_sid_state(verifier(), time, pitches, pulses); });
  }
  int verdict(const relocation::VerifyCounts& counts) {
    return stop_status_of([&] {
      relocation::report_verdict(session().settings, session().report, steps().tune.info,
                                 relocation::Verification{counts, verifier().failed});
    });
  }
  const std::string& report() { return session().report.text(); }

  base::Settings settings = relocation_test::quick_settings();

 private:
  relocation_test::Steps& steps() {
    if (!steps_) {
      steps_ = relocation_test::parsed_session(settings, testsupport::make_psid({}, std::vector<uint8_t>(8)));
      // Each register holds $40 plus its own number, so a message about the wrong register would
      // show a wrong value too.
      for (int r = 0; r < 32; ++r) {
        steps_->a().contents[static_cast<size_t>(0xd400 + r)] = static_cast<uint8_t>(0x40 + r);
        steps_->b().contents[static_cast<size_t>(0xd400 + r)] = static_cast<uint8_t>(0x40 + r);
      }
      verifier_ = std::make_unique<relocation::Verifier>(relocation::Verifier{
          steps_->calls, steps_->tune, *steps_->relocated, plan_, steps_->a(), steps_->b()});
    }
    return *steps_;
  }
  relocation::Plan plan_{};
  std::unique_ptr<relocation_test::Steps> steps_;
  // Declared last, so it is destroyed before the plan and the steps it is built from.
  std::unique_ptr<relocation::Verifier> verifier_;
};

struct RegisterCase {
  std::initializer_list<int> registers;
  int pitches;
  int pulses;
};

TEST_F(Verify, VoiceRegistersCountOncePerVoice) {
  // The voices start 7 registers apart, at $00, $07 and $0e. Registers 0 and 1 of a voice hold the
  // frequency, 2 and 3 the pulse width, and a voice adds at most one to each count. With $01, $03,
  // $0e and $11, voices 1 and 3 differ in both, which gives 2 and 2.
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
    // Without a new session, the bits flipped by earlier cases would still be set.
    fresh();
    differ(c.registers);
    // Starting above zero shows that the comparison adds to the counts instead of overwriting
    // them.
    int64_t pitches = 10;
    int64_t pulses = 20;
    EXPECT_EQ(compare(7, pitches, pulses), -1);
    EXPECT_EQ(pitches, 10 + c.pitches) << "case with " << c.registers.size() << " registers";
    EXPECT_EQ(pulses, 20 + c.pulses) << "case with " << c.registers.size() << " registers";
  }
}

TEST_F(Verify, ControlRegisterStopsAfterInit) {
  differ({0x04});
  int64_t pitches = 0;
  int64_t pulses = 0;
  // A flag set earlier must survive the stop, which combines this 32 with its own code 10. Time -1
  // selects the wording for the init routine.
  session().report.exit_status = base::EXIT_OOB_WRITES;
  EXPECT_EQ(compare(-1, pitches, pulses), 32 | 10);
  EXPECT_EQ(report(),
            "Wrong SID state! After the init routine, $d404 should be $44, but the relocated "
            "code has written $45.\n");
}

TEST_F(Verify, VolumeRegisterStopsAtPlayCall) {
  differ({0x18});
  int64_t pitches = 0;
  int64_t pulses = 0;
  EXPECT_EQ(compare(12, pitches, pulses), 10);
  EXPECT_EQ(report(),
            "Wrong SID state! At time 12, $d418 should be $58, but the relocated code has "
            "written $59.\n");
}

TEST_F(Verify, ForceReportsEveryWrongRegisterAndGoesOn) {
  // Must come before differ(), which makes the session.
  settings.force = true;
  differ({0x00, 0x04, 0x15, 0x1c});
  int64_t pitches = 0;
  int64_t pulses = 0;
  EXPECT_EQ(compare(3, pitches, pulses), -1);
  EXPECT_EQ(report(),
            "Wrong SID state! At time 3, $d404 should be $44, but the relocated code has written "
            "$45.\n"
            "Wrong SID state! At time 3, $d415 should be $55, but the relocated code has written "
            "$54.\n"
            "Wrong SID state! At time 3, $d41c should be $5c, but the relocated code has written "
            "$5d.\n");
  // The frequency difference at $d400 is counted and gets no message, while the three registers
  // outside pitch and pulse width are reported in ascending order and not counted.
  EXPECT_EQ(pitches, 1);
  EXPECT_EQ(pulses, 0);
}

TEST(VerifyPercentage, RoundsHalfAwayFromZero) {
  EXPECT_EQ(relocation::mismatch_percentage(3, 600), 1);  // 0.5
  EXPECT_EQ(relocation::mismatch_percentage(1, 600), 0);
  EXPECT_EQ(relocation::mismatch_percentage(1, 3), 33);
  EXPECT_EQ(relocation::mismatch_percentage(2, 3), 67);
  // A half goes up and not to the even neighbour, which would be 2.
  EXPECT_EQ(relocation::mismatch_percentage(5, 200), 3);  // 2.5
  EXPECT_EQ(relocation::mismatch_percentage(0, 1), 0);
}

// The counts are bad pitches, bad pulse widths and the number of samples they are a share of: {3,
// 0, 600} is 0.5%, printed as 1%.
struct VerdictCase {
  const char* what;
  relocation::VerifyCounts counts;
  int tolerance;
  bool strict, force;
  const char* output;  // the whole verdict of a run that goes on
  int status;          // exit_status afterwards
};

TEST_F(Verify, VerdictsThatLetTheRunGoOn) {
  // In the status, 64 marks mismatches and 128 is added when force overrides a failure. Force by
  // itself doesn't add it: 1% at tolerance 1 ends with 64. A percentage equal to the tolerance
  // passes, as 50% does at 50.
  const VerdictCase cases[] = {
      {"clean", {0, 0, 600}, 2, false, false,
       "Bad pitches:               0, 0%\nBad pulse widths:          0, 0%\n"
       "Relocation successful.\n",
       0},
      {"0.5% rounds to 1% and -t 1 allows it", {3, 0, 600}, 1, false, false,
       "Bad pitches:               3, 1%\nBad pulse widths:          0, 0%\n"
       "Relocation successful with some mismatching pitches.\n",
       64},
      // Counts of more frames than an int holds (--frames goes to 2^31 - 1, three voices each).
      {"counts past 2^31", {3'000'000'000, 0, 6'000'000'000}, 50, false, false,
       "Bad pitches:               3000000000, 50%\nBad pulse widths:          0, 0%\n"
       "Relocation successful with some mismatching pitches.\n",
       64},
      {"pulses alone without -s", {0, 7, 300}, 2, false, false,
       "Bad pitches:               0, 0%\nBad pulse widths:          7, 2%\n"
       "Relocation successful with some mismatching pulse widths.\n",
       64},
      // -f writes what verification refused, and says so instead of "successful".
      {"-f with too many pitches and strict pulses", {90, 9, 300}, 0, true, true,
       "Bad pitches:               90, 30%\nBad pulse widths:          9, 3%\n"
       "Relocation forced: verification failed, output written anyway.\n",
       64 | 128},
      {"-f with strict pulses alone", {0, 9, 300}, 2, true, true,
       "Bad pitches:               0, 0%\nBad pulse widths:          9, 3%\n"
       "Relocation forced: verification failed, output written anyway.\n",
       64 | 128},
      {"-f with pitches the tolerance allows", {3, 0, 600}, 1, false, true,
       "Bad pitches:               3, 1%\nBad pulse widths:          0, 0%\n"
       "Relocation successful with some mismatching pitches.\n",
       64},
  };
  for (const VerdictCase& c : cases) {
    fresh();
    // The settings change between fresh() and verdict(), so that the new session is made with
    // them.
    settings.tolerance = c.tolerance;
    settings.strict = c.strict;
    settings.force = c.force;
    EXPECT_EQ(verdict(c.counts), -1) << c.what;
    EXPECT_EQ(report(), c.output) << c.what;
    EXPECT_EQ(session().report.exit_status, c.status) << c.what;
  }
}

TEST_F(Verify, ZeroToleranceFailsOnASinglePitch) {
  settings.tolerance = 0;
  // One in 600 is 0.17% and prints as 0%, yet it fails: tolerance 0 allows no bad pitch, whatever
  // the rounding gives.
  EXPECT_EQ(verdict({1, 0, 600}), 64 | 10);
  EXPECT_EQ(report(),
            "Bad pitches:               1, 0%\nBad pulse widths:          0, 0%\n"
            "Fatal Error: Relocation failed; too many mismatching pitches.\n\n");
}

TEST_F(Verify, PitchFailureWinsOverStrictPulses) {
  settings.strict = true;
  settings.tolerance = 0;
  // Both checks would fail here. Pitch is judged first, and its message ends the report.
  EXPECT_EQ(verdict({3, 3, 600}), 64 | 10);
  EXPECT_TRUE(report().ends_with("Fatal Error: Relocation failed; too many mismatching pitches.\n\n"))
      << report();
}

TEST_F(Verify, StrictFailsOnPulses) {
  settings.strict = true;
  // Strict goes by the count and not the percentage: 1 in 600 rounds to 0% and still stops the
  // run.
  EXPECT_EQ(verdict({0, 1, 600}), 64 | 10);
  EXPECT_TRUE(report().ends_with(
      "Fatal Error: Relocation failed; mismatching pulse widths and strict flag given.\n\n"))
      << report();
}

}  // namespace
