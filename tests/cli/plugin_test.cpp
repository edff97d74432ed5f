// The library in a plugin: a shared object that links libtunemover.a, loaded with
// RTLD_LOCAL as hosts and language bindings load theirs, gives what the command line
// gives, player check included.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <vector>

#include "relocation/player_check.h"
#include "support/assemble.h"
#include "support/check_tunes.h"
#include "support/psid.h"

namespace {

using Relocate = int (*)(const uint8_t*, size_t, int, int, int, uint8_t*, size_t, size_t*, char*, size_t);

// Sends one tune through the built tool and through the plugin's exported function with matching
// settings, then compares status, report text and output bytes.
TEST(Plugin, LoadedLocallyGivesTheCommandLinesStatusReportAndBytes) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  const auto program = testsupport::assemble(testsupport::late_pitch_source());
  if (!program) GTEST_SKIP() << "no 64tass for the fixture";
  // RTLD_NOW resolves every function symbol here, so a missing one fails at the load with
  // dlerror's reason instead of in the middle of the relocation.
  void* plugin = dlopen(TUNEMOVER_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  const auto relocate = reinterpret_cast<Relocate>(dlsym(plugin, "plugin_relocate"));
  ASSERT_NE(relocate, nullptr) << dlerror();
  testsupport::PsidFields fields;
  fields.songs = 4;
  const std::vector<uint8_t> tune = testsupport::make_psid(fields, program->bytes);
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", tune);
  const testsupport::ToolRun tool =
      testsupport::run_tool({"-p", "30", "--frames", "100", "--player-check", "2", in, dir + "/out.sid"});
  ASSERT_EQ(tool.status, 0) << tool.out;
  // Proves the check ran as far as the last of the four subtunes; without it, two reports that
  // both lacked the check would still compare equal.
  ASSERT_NE(tool.out.find("Player check of subtune 4: identical for 2 s\n"), std::string::npos) << tool.out;

  std::vector<uint8_t> out(0x10100);
  size_t out_size = 0;
  std::string report(1 << 16, '\0');
  // The numbers mirror the command line: -p 30 is hex, hence 0x30, then 100 frames and 2 seconds
  // of player check.
  const int status = relocate(tune.data(), tune.size(), 0x30, 100, 2, out.data(), out.size(), &out_size,
                              report.data(), report.size());
  // The buffer starts as 65536 zeros, and string equality counts trailing zeros, so it is cut at
  // the first one before the comparison.
  report.resize(report.find('\0'));
  out.resize(out_size);
  EXPECT_EQ(status, tool.status);
  EXPECT_EQ(report, tool.out);
  EXPECT_EQ(out, testsupport::read_file(dir + "/out.sid"));
  dlclose(plugin);
}

}  // namespace
