// Many sessions in one process: each relocation reports exactly what a process of its
// own does, whatever ran before it, and leaves no analysis behind; a stop at the memory
// ceiling leaves the analysis's store consistent, so that releasing it gives back every
// counted byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/settings.h"
#include "relocation/found_inputs.h"
#include "relocation/session.h"
#include "relocation/session_helpers.h"
#include "support/psid.h"
#include "support/tunes.h"
#include "tracking/analysis.h"

namespace {

using relocation_test::quick_settings;
using relocation_test::run_whole;
using testsupport::last_line;
using testsupport::make_psid;
using testsupport::PsidFields;
using testsupport::pointer_tune;
using Bytes = std::vector<uint8_t>;

Bytes cut(Bytes bytes, size_t len) {
  bytes.resize(len);
  return bytes;
}

// `edit` applied to the settings of a short run.
base::Settings with(void (*edit)(base::Settings&)) {
  base::Settings settings = quick_settings(6);
  edit(settings);
  return settings;
}

struct SequenceCase {
  const char* label;
  Bytes file;
  std::vector<std::string> options;  // the same settings on the command line
  base::Settings settings;
};

TEST(Sessions, RunsInSequenceReportWhatSeparateProcessesDo) {
  PsidFields pointer_entry;
  pointer_entry.init_address = 0x1006;
  pointer_entry.play_address = 0x1011;
  PsidFields no_play = pointer_entry;
  no_play.play_address = 0;
  PsidFields brk_play = pointer_entry;
  brk_play.play_address = 0x1030;  // past the table: zeros
  PsidFields many = pointer_entry;
  many.songs = 40;
  const Bytes loops = make_psid({}, {0x60, 0xea, 0xea, 0x4c, 0x03, 0x10, 0, 0});  // play: JMP *
  const Bytes out_of_bounds = make_psid({}, {
      0x60,              // 1000  RTS
      0xea, 0xea,        // 1001  NOP, NOP
      0x8d, 0x00, 0xc0,  // 1003  play: STA $c000
      0x60,              // 1006  RTS
      0, 0, 0, 0, 0,
  });
  const base::Settings plain = quick_settings(6);
  const std::vector<SequenceCase> cases = {
      {"relocated", make_psid(pointer_entry, pointer_tune()), {"-p", "30", "-v", "-v", "-v"},
       with([](base::Settings& s) { s.dest_page = 0x30, s.verbosity = 3; })},
      {"bad header", cut(make_psid({}, pointer_tune()), 120), {}, plain},
      {"play loops", loops, {}, plain},
      {"no play address", make_psid(no_play, pointer_tune()), {}, plain},
      {"BRK in play", make_psid(brk_play, pointer_tune()), {}, plain},
      {"zero page full", make_psid(pointer_entry, pointer_tune()), {"-z", "80-80"},
       with([](base::Settings& s) { s.zp_first = s.zp_last = 0x80; })},
      {"range", make_psid(pointer_entry, pointer_tune()), {"-r", "20-2f"},
       with([](base::Settings& s) { s.src_first_page = 0x20, s.src_last_page = 0x2f; })},
      {"writes outside", out_of_bounds, {"-q"}, with([](base::Settings& s) { s.quiet = true; })},
      {"40 subtunes, keeping the zero page", make_psid(many, pointer_tune()), {"-k"},
       with([](base::Settings& s) { s.zp_reloc_enabled = false; })},
  };
  const std::string dir = testsupport::scratch_dir();
  std::vector<testsupport::ToolRun> separate;
  std::vector<Bytes> written;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<std::string> args = cases[i].options;
    const std::string in = testsupport::write_in(dir, "in" + std::to_string(i) + ".sid", cases[i].file);
    const std::string out = dir + "/out" + std::to_string(i) + ".sid";
    args.insert(args.end(), {"--frames", "6", "--player-check", "0", in, out});
    separate.push_back(testsupport::run_tool(args));
    written.push_back(testsupport::file_exists(out) ? testsupport::read_file(out) : Bytes{});
  }
  // Forwards, then backwards, so that every case follows a different one.
  for (int pass = 0; pass < 2; ++pass)
    for (size_t k = 0; k < cases.size(); ++k) {
      const size_t i = pass == 0 ? k : cases.size() - 1 - k;
      SCOPED_TRACE(std::string(cases[i].label) + (pass == 0 ? ", forwards" : ", backwards"));
      const relocation_test::SessionRun run = run_whole(cases[i].settings, cases[i].file);
      EXPECT_EQ(run.status, separate[i].status);
      EXPECT_EQ(run.report, separate[i].out);
      EXPECT_EQ(run.output, written[i]);
    }
}

// A stop at the ceiling in the analysis of the tune's subtunes (at the destination the
// settings give), caught with the analysis as the stop left it: releasing the lists, the
// constraints and the table must give back every byte counted. Returns the stop's
// status, or -1 without one; `report` gets the session's report.
int stop_and_release(const Bytes& file, base::Settings settings, std::string& report) {
  relocation::Session session(settings);
  relocation::Tune tune = relocation::read_tune(session.report, file);
  relocation::print_sid_summary(session.report, tune.info);
  relocation::Machines machines;
  const relocation::SourceRange range{static_cast<uint16_t>(tune.info.load_address & 0xff00),
                                      static_cast<uint16_t>((tune.info.load_address + tune.info.progsize - 1) | 0xff)};
  const relocation::Plan plan = relocation::plan_to(range, settings.dest_page);
  session.report.print("Relocating from $%04x-$%04x to $%04x-$%04x\n", range.first, range.last,
                       settings.dest_page * 256, settings.dest_page * 256 + (range.last - range.first));
  relocation::Facts facts = relocation::start_analysis(session, tune, range, plan);
  int status = -1;
  try {
    relocation::analyse_subtunes(session, tune, facts, *machines.a);
  } catch (...) {
    status = relocation::stop_for_exception(session.report, std::current_exception());
  }
  report = session.report.text();
  tracking::Analysis& analysis = *facts.analysis;
  analysis.sources.free_arenas(false);
  analysis.facts.free_constraints();
  analysis.facts.free_table();
  EXPECT_EQ(analysis.memory.used(), 0u) << "counted memory not given back";
  return status;
}

base::Settings ceiling(std::size_t limit, int frames) {
  base::Settings settings = quick_settings(frames);
  settings.memory_limit = limit;
  return settings;
}

TEST(Sessions, StopAtTheMemoryCeilingGivesEverythingBack) {
  PsidFields f;
  f.init_address = 0x1006;
  f.play_address = 0x1011;
  const Bytes file = make_psid(f, pointer_tune());
  // A ceiling so low that the first counted allocation passes it.
  std::string report;
  EXPECT_EQ(stop_and_release(file, ceiling(1, 6), report), 15);
  EXPECT_TRUE(last_line(report).starts_with("Fatal Error: Out of memory: ")) << report;
  // The whole relocation ends with that status and no output.
  const auto run = run_whole(ceiling(1, 6), file);
  EXPECT_EQ(run.status, 15);
  EXPECT_EQ(run.report, report);
  EXPECT_TRUE(run.output.empty());
}

// The constraint store's duplicate index grows by doubling. A stop at the ceiling while
// it grows must leave the store consistent. Here the first counted allocations are a
// comparison's constraint and the index's first block, which the ceiling refuses.
TEST(Sessions, StopWhileTheConstraintIndexGrowsGivesEverythingBack) {
  const Bytes file = make_psid({}, {
      0x60,              // 1000  RTS
      0xea, 0xea,        // 1001  NOP, NOP
      0xa9, 0x10,        // 1003  play: LDA #$10
      0xc9, 0x10,        // 1005  CMP #$10   ; two page numbers compared
      0x60,              // 1007  RTS
      0, 0, 0, 0,
  });
  std::string report;
  EXPECT_EQ(stop_and_release(file, ceiling(4096, 2), report), 15);
  EXPECT_TRUE(last_line(report).starts_with("Fatal Error: Out of memory: ")) << report;
}

// The same, but the index already has a block when growing it meets the ceiling: the
// store must not count the new size for the old block. Init compares 4 x 256 different
// pairs of page numbers, one constraint each; the index doubles at 512 of them.
TEST(Sessions, StopWhileTheConstraintIndexDoublesGivesEverythingBack) {
  constexpr uint8_t code[] = {
      0xa0, 0xfc,        // 1000  init: LDY #$fc
      0xa2, 0x00,        // 1002  outer: LDX #0
      0xb9, 0x00, 0x11,  // 1004  inner: LDA table,Y
      0xdd, 0x00, 0x11,  // 1007  CMP table,X
      0xe8,              // 100a  INX
      0xd0, 0xf7,        // 100b  BNE inner
      0xc8,              // 100d  INY
      0xd0, 0xf2,        // 100e  BNE outer
      0x60,              // 1010  RTS
      0x60,              // 1011  play: RTS
  };
  Bytes program(0x200, 0x10);  // 1100  table: page numbers
  std::fill(program.begin(), program.begin() + 0x100, 0xea);
  std::copy(std::begin(code), std::end(code), program.begin());
  PsidFields f;
  f.play_address = 0x1011;
  // Room for the first index block and 512 constraints, not for the second block.
  std::string report;
  EXPECT_EQ(stop_and_release(make_psid(f, program), ceiling(40000, 2), report), 15);
  EXPECT_TRUE(last_line(report).starts_with("Fatal Error: Out of memory: ")) << report;
}

// The fuzz finding itself, with the fuzz target's ceiling, and under the real one.
TEST(Sessions, FoundByFuzzingStopWhileTheIndexGrows) {
  base::Settings settings = relocation_test::fuzz_settings();
  settings.memory_limit = std::size_t{1} << 20;
  std::string report;
  EXPECT_EQ(stop_and_release(relocation_test::kFoundIndexGrowth, settings, report), 15 | 16)
      << report.substr(report.size() > 600 ? report.size() - 600 : 0);
  EXPECT_TRUE(last_line(report).starts_with("Fatal Error: Out of memory: ")) << last_line(report);

  const auto run = run_whole(relocation_test::fuzz_settings(), relocation_test::kFoundIndexGrowth);
  EXPECT_EQ(run.status, 16 | 32);
  EXPECT_NE(run.report.find("\nRelocation successful.\nRelocated tune: "), std::string::npos);
  EXPECT_EQ(run.output.size(), relocation_test::kFoundIndexGrowth.size());
}

}  // namespace
