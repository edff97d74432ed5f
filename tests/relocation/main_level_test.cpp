// The main level of a tune that plays from its interrupts: the main loop its init ends in
// goes on after each frame's interrupt calls, on its own stack, and verification compares
// what it writes to the SID.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/status.h"
#include "relocation/interrupts.h"
#include "relocation/invoke.h"
#include "relocation/session_helpers.h"
#include "relocation/verify.h"
#include "support/psid.h"
#include "support/tunes.h"

namespace {

using emu::RunResult;

std::unique_ptr<relocation_test::Steps> main_level_session(const base::Settings& settings,
                                                          const testsupport::MainLevelTune& tune) {
  testsupport::PsidFields fields;
  fields.magic = 'R';
  fields.play_address = 0;
  return relocation_test::parsed_session(settings, testsupport::make_psid(fields, tune.bytes));
}

#define MAIN_LEVEL_TUNE(tune)                                  \
  const auto tune##_assembled = testsupport::main_level_tune(); \
  if (!tune##_assembled) GTEST_SKIP() << "no 64tass";          \
  const testsupport::MainLevelTune& tune = *tune##_assembled

// Each frame the handler sets the flag and the main level, inside its routine when the
// interrupt comes, takes it: one count a frame, and one more at once in the first for
// the raster line the beam passed while init ran. The handler's JSR would overwrite the
// routine's return address if the main level's stack were not kept. The beam moves one
// frame a frame.
TEST(MainLevel, TheMainLoopGoesOnAfterEachFramesInterruptsOnItsOwnStack) {
  MAIN_LEVEL_TUNE(tune);
  auto session = main_level_session(relocation_test::quick_settings(), tune);
  emu::Machine& m = session->a();
  relocation::load_plain(m, *session->tune.image, session->tune.info, 0x1000);
  ASSERT_EQ(relocation::call_init(session->calls, m, 0x1000, 0), RunResult::returned);
  ASSERT_TRUE(m.main_level.active);
  EXPECT_EQ(m.main_level.regs.s, 0xfd);  // in the routine
  const uint64_t init_end = m.main_level.until;
  for (int frame = 0; frame < 12; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_EQ(relocation::call_play(session->calls, m, 0, frame, ""), RunResult::returned);
    EXPECT_EQ(m.contents[tune.count], frame + 2);
    EXPECT_EQ(m.contents[0xd418], 0x08 + ((frame + 2) & 7));
    EXPECT_TRUE(m.main_level.active);
  }
  EXPECT_EQ(m.main_level.until, init_end + 12 * 312 * 63);
  EXPECT_LE(m.main_level.until - m.video.cycle, 6u);  // what no instruction fits into
  EXPECT_EQ(session->report(), "");
}

// The relocated image to $3000 made by hand, with or without the page of the table that
// only the main level reads: verification finds the wrong volume the main level writes.
TEST(MainLevel, VerificationComparesTheMainLevelsSidWrites) {
  MAIN_LEVEL_TUNE(tune);
  for (const bool table_moved : {true, false}) {
    SCOPED_TRACE(table_moved);
    auto session = main_level_session(relocation_test::quick_settings(20), tune);
    relocation::Image& relocated = *session->relocated;
    relocated = *session->tune.image;
    for (const uint16_t address : tune.high_bytes)
      if (table_moved || address != tune.table_high)
        relocated[session->tune.info.data_offset + address - 0x1000u] = 0x30;
    const relocation::Plan plan = relocation::plan_to({0x1000, 0x10ff}, 0x30);
    relocation::Verification verification;
    const int status = relocation_test::stop_status_of([&] {
      verification = relocation::verify_subtunes(session->session, session->tune, plan, relocated, session->a(),
                                                 session->b());
    });
    if (table_moved) {
      EXPECT_EQ(status, -1) << session->report();
      EXPECT_FALSE(verification.failed);
    } else {
      EXPECT_EQ(status, base::EXIT_VERIFY) << session->report();
      EXPECT_NE(session->report().find("At time 0, $d418 should be $0a, but the relocated code has written $ff."),
                std::string::npos)
          << session->report();
    }
  }
}

// An init that ends in a main loop in one version only has gone wrong, and the report
// says which version loops.
TEST(MainLevel, VerificationFailsWhenOnlyOneInitLoops) {
  MAIN_LEVEL_TUNE(tune);
  auto session = main_level_session(relocation_test::quick_settings(20), tune);
  relocation::Image& relocated = *session->relocated;
  relocated = *session->tune.image;
  for (const uint16_t address : tune.high_bytes)
    relocated[session->tune.info.data_offset + address - 0x1000u] = 0x30;
  relocated[session->tune.info.data_offset + tune.main - 0x1000u] = 0x60;  // RTS where the main loop begins
  // The old test's plan: the displacement alone, with no pages to move (init and play stay).
  const relocation::Plan plan{{0, 0}, 0x2000, 0};
  EXPECT_EQ(relocation_test::stop_status_of([&] {
              relocation::verify_subtunes(session->session, session->tune, plan, relocated, session->a(),
                                          session->b());
            }),
            base::EXIT_VERIFY);
  EXPECT_NE(session->report().find("Old version: init ends in a main loop; the new version's init returns.\n"),
            std::string::npos)
      << session->report();
}

// RSID: a CIA 1 handler sets a flag; the main level waits for it, then reads zero-page
// $fb, which nothing wrote, into the volume register and writes $fb. That first frame
// both reads and first writes $fb, so the first-read watch replays it: the replays must
// run the main level as the analysis did to see the read matter.
const std::vector<uint8_t> first_read_tune = {
    0x78,              // 1000  SEI
    0xa9, 0x1e,        // 1001  LDA #<irq
    0x8d, 0x14, 0x03,  // 1003  STA $0314
    0xa9, 0x10,        // 1006  LDA #>irq
    0x8d, 0x15, 0x03,  // 1008  STA $0315
    0x58,              // 100b  CLI
    0xad, 0x25, 0x10,  // 100c  main: LDA flag
    0xf0, 0xfb,        // 100f  BEQ main
    0xa5, 0xfb,        // 1011  LDA $fb
    0x8d, 0x18, 0xd4,  // 1013  STA $d418
    0xa9, 0x01,        // 1016  LDA #$01
    0x85, 0xfb,        // 1018  STA $fb
    0x4c, 0x1a, 0x10,  // 101a  idle: JMP idle
    0x00,              // 101d
    0xee, 0x25, 0x10,  // 101e  irq: INC flag
    0x4c, 0x31, 0xea,  // 1021  JMP $ea31
    0x00,              // 1024
    0x00,              // 1025  flag
};

TEST(MainLevel, FirstReadReplaysRunTheMainLevel) {
  testsupport::PsidFields fields;
  fields.magic = 'R';
  fields.play_address = 0;
  base::Settings settings = relocation_test::quick_settings(10);
  settings.dest_page = 0x30;
  const auto run = relocation_test::run_whole(settings, testsupport::make_psid(fields, first_read_tune));
  EXPECT_NE(run.report.find("Warning: Zero-page address $fb is read before it is written. Not relocating it."),
            std::string::npos)
      << run.report;
  EXPECT_NE(run.report.find("Relocation successful."), std::string::npos) << run.report;
}

}  // namespace
