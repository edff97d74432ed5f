// End-to-end runs of the player check on small tunes that a C64 does not pass: a read of
// a zero-page byte that the player sets from the load address (which the flat machine
// sets too, so its mismatches are let through), and a relocated copy that reads back its
// own variable from under the BASIC ROM. Also the silent tune, -f, --player-check 0, a
// build without the player, a mismatch the flat check saw after the length asked, and
// lines that come as the subtunes are done.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "relocation/player_check.h"
#include "support/assemble.h"
#include "support/check_tunes.h"
#include "support/psid.h"
#include "support/tune_golden.h"

namespace {

using testsupport::PsidFields;
using Bytes = std::vector<uint8_t>;
using testsupport::zero_page_tune;

// Init stores $30 in a variable 256 bytes on and play sends it to the frequency. Moved
// to $9f00, the variable lands at $a000, under the BASIC ROM that the player leaves in
// for a tune that plays from $9f00.
Bytes rom_tune() {
  Bytes tune = {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x1b, 0x10,  // 1003  JMP play
      0xa9, 0x30,        // 1006  init: LDA #$30
      0x8d, 0x00, 0x11,  // 1008  STA var
      0xa9, 0x0f,        // 100b  LDA #$0f
      0x8d, 0x18, 0xd4,  // 100d  STA $d418
      0xa9, 0xf0,        // 1010  LDA #$f0
      0x8d, 0x06, 0xd4,  // 1012  STA $d406
      0xa9, 0x21,        // 1015  LDA #$21
      0x8d, 0x04, 0xd4,  // 1017  STA $d404
      0x60,              // 101a  RTS
      0xad, 0x00, 0x11,  // 101b  play: LDA var
      0x8d, 0x01, 0xd4,  // 101e  STA $d401
      0x60,              // 1021  RTS
  };
  tune.resize(0x101);  // 1100  var
  return tune;
}

Bytes silent_tune() { return {0x60, 0x60, 0, 0, 0, 0, 0, 0}; }  // 1000 init: RTS, 1001 play: RTS

struct CheckCase {
  const char* golden;
  Bytes tune;
  uint16_t songs;
  std::vector<std::string> options;
  int status;
  bool written;
};

TEST(PlayerCheck, RunsOfTheTool) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  const std::vector<CheckCase> cases = {
      // Subtune 1 plays the same, the other two not; the lines come in subtune order. The
      // flat verification hears the difference too: -t 100 lets it through to the check.
      {"check_zero_page", zero_page_tune(), 3, {"-t", "100", "-p", "50", "--player-check", "2"}, 74, false},
      {"check_zero_page_f", zero_page_tune(), 3, {"-t", "100", "-f", "-p", "50", "--player-check", "2"}, 192,
       true},
      {"check_off", zero_page_tune(), 3, {"-t", "100", "-p", "50", "--player-check", "0"}, 64, true},
      {"check_under_rom", rom_tune(), 1, {"-p", "9f", "--player-check", "2"}, 10, false},
      {"check_elsewhere", rom_tune(), 1, {"-p", "20", "--player-check", "2"}, 0, true},
      {"check_silent", silent_tune(), 1, {"-p", "30", "--player-check", "2"}, 0, true},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.golden);
    PsidFields fields;
    fields.play_address = c.tune[0] == 0x60 ? 0x1001 : 0x1003;
    fields.songs = c.songs;
    const std::string dir = testsupport::scratch_dir();
    const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid(fields, c.tune));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--frames", "100", in, dir + "/out.sid"});
    const testsupport::ToolRun run = testsupport::run_tool(args);
    EXPECT_EQ(run.status, c.status) << run.out;
    testsupport::expect_golden(c.golden, run.out);
    EXPECT_EQ(testsupport::file_exists(dir + "/out.sid"), c.written);
  }
}

// Nothing without 64tass.
std::optional<Bytes> late_pitch_tune(uint16_t songs) {
  const auto program = testsupport::assemble(testsupport::late_pitch_source());
  if (!program) return std::nullopt;
  PsidFields fields;
  fields.songs = songs;
  return testsupport::make_psid(fields, program->bytes);
}

// The flat check sees the pitch go wrong at 3 s, after the second asked for: the check
// listens up to there and 2 s on, hears it, and the relocation fails. With -t 50 the
// flat check alone would have called it successful with some mismatching pitches.
TEST(PlayerCheck, MismatchAfterTheLengthAskedIsListenedTo) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  const std::string dir = testsupport::scratch_dir();
  const auto tune = late_pitch_tune(1);
  if (!tune) GTEST_SKIP() << "no 64tass for the fixture";
  const std::string in = testsupport::write_in(dir, "in.sid", *tune);
  const testsupport::ToolRun run = testsupport::run_tool(
      {"-p", "30", "--frames", "200", "-t", "50", "--player-check", "1", in, dir + "/out.sid"});
  EXPECT_EQ(run.status, 64 | 10) << run.out;
  EXPECT_NE(run.out.find("Bad pitches:               50, 8% (first at 3.01 s)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Player check of subtune 1: the relocated tune sounds different from 2.99 s on\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(testsupport::file_exists(dir + "/out.sid"));
}

// Subtune 1 parts at 3 s, subtune 3 never, so its check plays all of the ten minutes
// asked: subtune 1's line is out, through a pipe, long before that.
TEST(PlayerCheck, LineOfASubtuneComesWhenItIsDone) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  const std::string dir = testsupport::scratch_dir();
  const auto tune = late_pitch_tune(3);
  if (!tune) GTEST_SKIP() << "no 64tass for the fixture";
  const std::string in = testsupport::write_in(dir, "in.sid", *tune);
  const std::string out = dir + "/out.sid";
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  const std::vector<std::string> args = {TUNEMOVER_BIN, "-p",  "30", "--frames", "200", "-t", "100",
                                         "--player-check", "600", in, out};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, TUNEMOVER_BIN, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_ends[1]);
  std::FILE* lines = fdopen(pipe_ends[0], "r");
  std::string first_check;
  char line[512];
  while (first_check.empty() && std::fgets(line, sizeof line, lines) != nullptr)
    if (std::string(line).starts_with("Player check of subtune")) first_check = line;
  // Stopped now, the run has printed nothing more: subtune 3 is far from done. (Lines
  // kept back until the end would all come at once.)
  kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  std::string rest;
  while (std::fgets(line, sizeof line, lines) != nullptr) rest += line;
  std::fclose(lines);
  EXPECT_EQ(rest, "");
  EXPECT_EQ(first_check, "Player check of subtune 1: the relocated tune sounds different from 2.99 s on\n");
}

TEST(PlayerCheck, BuildWithoutThePlayerRefusesTheOption) {
  if (relocation::player_check_available()) GTEST_SKIP() << "built with the C64 player";
  const std::string dir = testsupport::scratch_dir();
  PsidFields fields;
  fields.play_address = 0x1001;
  const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid(fields, silent_tune()));
  const testsupport::ToolRun refused = testsupport::run_tool({"--player-check", "5", in, dir + "/out.sid"});
  EXPECT_EQ(refused.status, 6);
  EXPECT_EQ(refused.out, "This tunemover was built without the player check.\n");
  EXPECT_FALSE(testsupport::file_exists(dir + "/out.sid"));
  // Off is off either way, and the default runs without the check.
  for (const std::vector<std::string>& options : {std::vector<std::string>{"--player-check", "0"},
                                                  std::vector<std::string>{}}) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-p", "30", in, dir + "/out.sid"});
    const testsupport::ToolRun run = testsupport::run_tool(args);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find("Player check"), std::string::npos) << run.out;
  }
}

}  // namespace
