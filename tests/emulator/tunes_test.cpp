// Real tunes from the shared corpus, run with tracking on (machine A) and off (machine B)
// side by side: the two instantiations of the run loop must agree on every result,
// register, memory cell and map flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/settings.h"
#include "driver/sidfile.h"
#include "emulator/machine.h"
#include "support/capture.h"
#include "support/psid.h"
#include "tracking/reloc.h"

namespace {

// Plain PSID v2 tunes of different players.
const char* const tunes[] = {
    "01ced87a-Pygmies_Revenge.sid",       "00365c2a-Wizax_tune.sid",
    "04c13b02-Iets_van_JT.sid",           "00590c91-Oldskewl_Vibrators_SW.sid",
    "01147a7c-Die_Hose_klemmt_mein_Hoden_brennt.sid", "006ee424-Sarah.sid",
    "0094b6d1-Funk_Facet.sid",
};
// An upper bound for each tune and each parameter value: the play loop ends sooner when a call
// does not return normally.
constexpr int FRAMES = 3000;

bool same_registers(const emu::Registers& a, const emu::Registers& b) {
  return a.pc == b.pc && a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.p == b.p;
}

class TunesTest : public ::testing::TestWithParam<int> {
 protected:
  // Both flags are globals that outlive the test, and the body can leave early through a skip, so
  // they are reset here rather than at its end.
  void TearDown() override {
    tracking::analysing = 0;
    driver::undocumented = 0;
  }
};

TEST_P(TunesTest, TrackingChangesNothingTheProcessorDoes) {
  const std::string dir = testsupport::shared_dir();
  if (dir.empty()) GTEST_SKIP() << "no shared corpus folder";
  driver::undocumented = GetParam();
  for (const char* name : tunes) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/corpus/tunes/" + name;
    // The skip returns from the whole test body, so the tunes listed after a missing one are not
    // run either.
    if (!testsupport::file_exists(path)) GTEST_SKIP() << "corpus tune missing: " << path;
    driver::read_sid_file(path.c_str());
    driver::SidInfo info{};
    driver::parse_sid_header(info);
    // Points into the global image buffer, which the next tune's read fills again, so it is used
    // only within this pass of the loop.
    const uint8_t* program = driver::image.data() + info.data_offset;

    // The last page comes from the last byte, hence the - 1: $0800 bytes at $1000 end at $17FF,
    // giving page $17, not $18.
    testsupport::fresh_analysis(info.load_address, info.progsize,
                                static_cast<uint8_t>(info.load_address >> 8),
                                static_cast<uint8_t>((info.load_address + info.progsize - 1) >> 8));
    emu::Machine& tracked = emu::machine_a;
    emu::Machine& plain = emu::machine_b;
    // Both machines are globals reused for each tune, so flags from the previous tune must go
    // before the maps are compared.
    for (emu::Machine* m : {&tracked, &plain}) m->read_map.fill(0), m->written_map.fill(0);
    emu::machine_load(tracked, program, info.load_address, info.progsize);
    tracking::analysing = 0;
    emu::machine_load(plain, program, info.load_address, info.progsize);

    std::string mismatch;  // the first run whose ends differ
    // One run function serves both machines, so the flag is switched around each call. Only the
    // first mismatch is kept, since later ones may just follow from it.
    auto both = [&](uint16_t pc, uint8_t a, int budget) {
      emu::Registers on{pc, a, 0, 0, 0xff, 0}, off = on;
      tracking::analysing = 1;
      const int result = emu::machine_run_registers(tracked, on, budget);
      tracking::analysing = 0;
      const int result_off = emu::machine_run_registers(plain, off, budget);
      if (mismatch.empty() && (result != result_off || !same_registers(on, off)))
        mismatch = "run from $" + std::to_string(pc) + " ended at " + std::to_string(on.pc) +
                   " and " + std::to_string(off.pc);
      return result;
    };
    testsupport::capture_stdout([&] {  // an illegal opcode would report itself
      both(info.init_address, 0, driver::init_cycles);
      // A difference in the final call is still caught, because both() records it before the
      // break.
      for (int frame = 0; frame < FRAMES; ++frame)
        if (both(info.play_address, 0, driver::play_cycles) != emu::RUN_RETURNED) break;
    });
    EXPECT_EQ(mismatch, "");
    EXPECT_EQ(std::memcmp(tracked.contents.data(), plain.contents.data(), 65536), 0);
    EXPECT_EQ(std::memcmp(tracked.read_map.data(), plain.read_map.data(), 65536), 0);
    EXPECT_EQ(std::memcmp(tracked.written_map.data(), plain.written_map.data(), 65536), 0);
    // Guards against an empty comparison: with tracking off on both sides, everything above would
    // agree trivially.
    int lists = 0;
    for (const auto* list : tracked.sources) lists += list != nullptr;
    EXPECT_GT(lists, 0);  // the tracked side did carry lists
  }
}

INSTANTIATE_TEST_SUITE_P(Undocumented, TunesTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "on" : "off"; });

}  // namespace
