// The library entry, tunemover::relocate: relocations on two threads at once, each one
// giving exactly what the command line gives for the same tune and options, its stdout,
// its exit status and its output file (none where the tool writes none).
#include "tunemover/tunemover.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/psid.h"
#include "support/tunes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The shared pointer tune, entered through its jumps' targets.
Bytes pointer_tune() {
  testsupport::PsidFields fields;
  fields.init_address = 0x1006;
  fields.play_address = 0x1011;
  return testsupport::make_psid(fields, testsupport::pointer_tune());
}

Bytes demo_tune() {
  return testsupport::read_file(std::string(TUNEMOVER_SOURCE_DIR) + "/examples/demo.sid");
}

struct LibraryCase {
  const char* label;
  Bytes file;
  tunemover::Options options;
  std::vector<std::string> args;  // the same options on the command line
};

// What the tool gives for `c`: stdout, status and the output file, empty when none.
tunemover::Result tool_result(const LibraryCase& c, const std::string& dir, int index) {
  const std::string in = testsupport::write_in(dir, "in" + std::to_string(index) + ".sid", c.file);
  const std::string out = dir + "/out" + std::to_string(index) + ".sid";
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {in, out});
  const testsupport::ToolRun run = testsupport::run_tool(args);
  EXPECT_EQ(run.err, "") << c.label;
  tunemover::Result result{run.status, run.out, {}, {}, {}};
  if (testsupport::file_exists(out)) result.output = testsupport::read_file(out);
  return result;
}

void expect_same(const tunemover::Result& library, const tunemover::Result& tool, const char* label) {
  SCOPED_TRACE(label);
  EXPECT_EQ(library.status, tool.status);
  EXPECT_EQ(library.report, tool.report);
  EXPECT_EQ(library.output, tool.output);
}

std::vector<LibraryCase> cases() {
  tunemover::Options demo;
  demo.page = 0x40;
  demo.zp_first = 0xf0;
  demo.frames = 2000;
  tunemover::Options demo_kept;
  demo_kept.keep_zp = true;
  demo_kept.verbosity = 1;
  demo_kept.page = 0x20;
  demo_kept.frames = 1000;
  tunemover::Options pointer;
  pointer.page = 0x30;
  pointer.verbosity = 2;
  pointer.frames = 50;
  // Two zero-page addresses, room for one: the relocation stops after its analysis.
  tunemover::Options no_room;
  no_room.zp_first = no_room.zp_last = 0x80;
  no_room.frames = 50;
  return {
      {"demo to $40", demo_tune(), demo, {"-p", "40", "-z", "f0-ff", "--frames", "2000"}},
      {"pointer tune, no room in the zero page", pointer_tune(), no_room,
       {"-z", "80-80", "--frames", "50"}},
      {"pointer tune to $30", pointer_tune(), pointer, {"-p", "30", "-vv", "--frames", "50"}},
      {"demo to $20, zero page kept", demo_tune(), demo_kept,
       {"-k", "-v", "-p", "20", "--frames", "1000"}},
  };
}

TEST(Library, ThreadsAtOnceGiveWhatTheToolGives) {
  const std::vector<LibraryCase> all = cases();
  ASSERT_EQ(all.size(), 4u);
  ASSERT_GT(all[0].file.size(), 0x7cu) << "examples/demo.sid is missing";
  const std::string dir = testsupport::scratch_dir();
  std::vector<tunemover::Result> expected;
  for (size_t i = 0; i < all.size(); ++i) expected.push_back(tool_result(all[i], dir, static_cast<int>(i)));
  ASSERT_NE(expected[1].status, 0) << "the failing case no longer fails";
  ASSERT_TRUE(expected[1].output.empty());
  ASSERT_FALSE(expected[0].output.empty());

  // Each thread relocates two tunes, one after the other; the two run side by side on
  // different tunes.
  std::array<tunemover::Result, 4> got{};
  auto work = [&](size_t first) {
    for (size_t i = first; i < first + 2; ++i) got[i] = tunemover::relocate(all[i].file, all[i].options);
  };
  std::thread one(work, 0);
  std::thread two(work, 2);
  one.join();
  two.join();
  for (size_t i = 0; i < all.size(); ++i) expect_same(got[i], expected[i], all[i].label);
}

// With a stream, the report goes there as it is made and the result holds none.
TEST(Library, ReportStreamGetsTheWholeReport) {
  const LibraryCase c = cases()[2];
  const tunemover::Result tool = tool_result(c, testsupport::scratch_dir(), 0);
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  const tunemover::Result library = tunemover::relocate(c.file, c.options, stream);
  std::string streamed;
  std::rewind(stream);
  for (int ch; (ch = std::fgetc(stream)) != EOF;) streamed.push_back(static_cast<char>(ch));
  std::fclose(stream);
  EXPECT_EQ(library.report, "");
  EXPECT_EQ(streamed, tool.report);
  EXPECT_EQ(library.status, tool.status);
  EXPECT_EQ(library.output, tool.output);
}

// Values the command line refuses are refused by the library too, with its message and
// status, before anything is analysed; the command line takes the same values from the
// same check.
TEST(Library, OptionsOutOfRangeAreRefusedAsTheCommandLineRefusesThem) {
  struct Case {
    const char* label;
    void (*set)(tunemover::Options&);
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"zero page on the 6510 port", [](tunemover::Options& o) { o.zp_first = 0, o.zp_last = 1; }, {"-z", "00-01"}},
      {"zero-page range backwards", [](tunemover::Options& o) { o.zp_first = 0x90, o.zp_last = 0x80; }, {"-z", "90-80"}},
      {"relocation range past page $ff", [](tunemover::Options& o) { o.reloc_first = 0x110, o.reloc_last = 0x11f; },
       {"-r", "110-11f"}},
      {"relocation range with one end only", [](tunemover::Options& o) { o.reloc_first = 0x10; }, {"-r", "10-0"}},
      {"page past $ff", [](tunemover::Options& o) { o.page = 0x100; }, {"-p", "100"}},
      {"tolerance past 100", [](tunemover::Options& o) { o.tolerance = 101; }, {"-t", "101"}},
      {"negative frames", [](tunemover::Options& o) { o.frames = -1; }, {"--frames", "-1"}},
      {"negative NMI budget", [](tunemover::Options& o) { o.nmi_cycles = -5; }, {"--nmi-cycles", "-5"}},
      {"player check past an hour", [](tunemover::Options& o) { o.player_check = 3601; }, {"--player-check", "3601"}},
  };
  const Bytes tune = demo_tune();
  const std::string dir = testsupport::scratch_dir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    tunemover::Options options;
    c.set(options);
    const tunemover::Result library = tunemover::relocate(tune, options);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {TUNEMOVER_SOURCE_DIR "/examples/demo.sid", dir + "/out.sid"});
    const testsupport::ToolRun tool = testsupport::run_tool(args);
    EXPECT_EQ(library.status, 6);
    EXPECT_EQ(tool.status, 6);
    EXPECT_TRUE(library.report.starts_with("Fatal Error: Invalid ")) << library.report;
    EXPECT_EQ(library.report, tool.out);
    EXPECT_TRUE(library.output.empty());
    EXPECT_FALSE(library.placement.header_read) << "the tune was analysed";
  }
}

}  // namespace
