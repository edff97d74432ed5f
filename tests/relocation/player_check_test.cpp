// The player check inside a session: the same report however many threads check the
// subtunes, renders that are equal sample for sample whatever else plays at the time
// (and that leave the program's own rand() alone), a loud relocation of a silent
// original, what comes back for a file the player refuses, original or relocated, and a
// render that waits at its limit and goes on when it is raised.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/status.h"
#include "relocation/player_check.h"
#include "relocation/render_client.h"
#include "session_helpers.h"
#include "support/check_tunes.h"
#include "support/psid.h"

namespace {

using relocation_test::quick_settings;
using relocation_test::run_whole;

TEST(PlayerCheck, ThreadCountsGiveTheSameReportInSubtuneOrder) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  testsupport::PsidFields fields;
  fields.songs = 4;
  const std::vector<uint8_t> file = testsupport::make_psid(fields, testsupport::zero_page_tune());
  base::Settings settings = quick_settings(50);
  settings.dest_page = 0x50;
  settings.force = true;
  settings.player_check_seconds = 1;
  settings.player_check_threads = 1;  // one thread, the renders of a pair in turn
  const relocation_test::SessionRun alone = run_whole(settings, file);
  EXPECT_EQ(alone.status, base::EXIT_FORCED | base::EXIT_MISMATCHES) << alone.report;
  const std::string lines =
      "Player check of subtune 1: identical for 1 s\n"
      "Player check of subtune 2: the relocated tune sounds different from 0.00 s on\n"
      "Player check of subtune 3: the relocated tune sounds different from 0.00 s on\n"
      "Player check of subtune 4: the relocated tune sounds different from 0.00 s on\n";
  EXPECT_NE(alone.report.find(lines), std::string::npos) << alone.report;
  for (int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    settings.player_check_threads = threads;
    const relocation_test::SessionRun run = run_whole(settings, file);
    EXPECT_EQ(run.status, alone.status);
    EXPECT_EQ(run.report, alone.report);
    EXPECT_EQ(run.output, alone.output);
  }
}

// The player's dither comes from rand(): were it one sequence for the process, renders
// on other threads would move each render's draws and a tune would differ from itself.
// The program's own sequence goes on as if no render had been made.
TEST(PlayerCheck, TuneIsIdenticalToItselfWhileOthersPlayAndTheHostsRandGoesOn) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  testsupport::PsidFields fields;
  fields.songs = 4;
  const std::vector<uint8_t> file = testsupport::make_psid(fields, testsupport::zero_page_tune());
  std::srand(1234);
  std::vector<int> expected;
  for (int i = 0; i < 5; ++i) expected.push_back(std::rand());
  std::srand(1234);
  EXPECT_EQ(std::rand(), expected[0]);
  std::vector<relocation::PlayerOutcome> outcomes(8);
  for (const relocation::PlayerEngine& engine : {relocation::FAST_ENGINE, relocation::EXACT_ENGINE}) {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 8; ++i)
      threads.emplace_back([&, i] {
        outcomes[static_cast<size_t>(i)] = relocation::compare_in_player(file, file, i % 4, 2, engine);
      });
    threads.clear();
    for (const relocation::PlayerOutcome& outcome : outcomes)
      EXPECT_EQ(outcome.verdict, relocation::PlayerVerdict::identical) << outcome.first_difference;
  }
  for (size_t i = 1; i < expected.size(); ++i) EXPECT_EQ(std::rand(), expected[i]) << i;
}

// Renders that part are a difference even where the original is silent: a relocation
// that makes sound of a tune that makes none is wrong.
TEST(PlayerCheck, LoudRelocationOfASilentOriginalIsDifferent) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  testsupport::PsidFields fields;
  const std::vector<uint8_t> loud = testsupport::make_psid(fields, testsupport::zero_page_tune());
  fields.play_address = 0x1001;
  const std::vector<uint8_t> silent = testsupport::make_psid(fields, {0x60, 0x60});  // init, play: RTS
  EXPECT_EQ(relocation::compare_in_player(silent, silent, 0, 2).verdict, relocation::PlayerVerdict::silent);
  const relocation::PlayerOutcome outcome = relocation::compare_in_player(silent, loud, 0, 2);
  EXPECT_EQ(outcome.verdict, relocation::PlayerVerdict::different);
}

// A render stops at the samples asked for and goes on from there, without a gap or a
// repeat, when asked for more: the same samples as one render asked for all at once.
TEST(PlayerCheck, RenderRaisedPastItsLimitGoesOnWhereItStopped) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  testsupport::PsidFields fields;
  const std::vector<uint8_t> file = testsupport::make_psid(fields, testsupport::zero_page_tune());
  using relocation::render::Stream;
  std::vector<int16_t> whole;
  Stream all(file, 0, 9000, relocation::render::Engine::fast);
  all.read(whole, 9000);
  ASSERT_EQ(whole.size(), 9000u) << all.error();
  ASSERT_GT(std::set<int16_t>(whole.begin() + 3001, whole.end()).size(), 100u);  // a gap would show
  std::vector<int16_t> parts;
  Stream limited(file, 0, 3001, relocation::render::Engine::fast);
  limited.read(parts, 5000);  // no further than asked: returns at the limit
  EXPECT_EQ(parts.size(), 3001u);
  limited.extend(2000);  // less than asked already: nothing changes
  limited.extend(9000);
  limited.read(parts, 9000);
  EXPECT_FALSE(limited.ended());
  EXPECT_EQ(parts, whole);
}

TEST(PlayerCheck, FileThePlayerRefusesIsNotPlayable) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  const std::vector<uint8_t> junk(200, 0x55);
  const relocation::PlayerOutcome outcome = relocation::compare_in_player(junk, junk, 0, 1);
  EXPECT_EQ(outcome.verdict, relocation::PlayerVerdict::unplayable);
  EXPECT_FALSE(outcome.error.empty());
}

// A relocated RSID whose init lies under the BASIC ROM is a file the player won't load,
// while it plays the original: that is its own verdict, not a difference.
TEST(PlayerCheck, RelocatedFileThePlayerRefusesIsRefused) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  testsupport::PsidFields fields;
  fields.magic = 'R';
  fields.play_address = 0;
  fields.load_address = 0;  // an RSID's load address is in its data, or the player refuses it
  const std::vector<uint8_t> loop = {0x4c, 0x00, 0x10};  // JMP $1000
  const std::vector<uint8_t> original = testsupport::make_psid(fields, loop);
  fields.embedded_load = fields.init_address = 0xa000;
  const std::vector<uint8_t> under_rom = testsupport::make_psid(fields, {0x4c, 0x00, 0xa0});
  const relocation::PlayerOutcome outcome = relocation::compare_in_player(original, under_rom, 0, 1);
  EXPECT_EQ(outcome.verdict, relocation::PlayerVerdict::refused);
  EXPECT_FALSE(outcome.error.empty());
}

}  // namespace
