// The library linked into a shared object and loaded as a plugin is (RTLD_LOCAL): it
// gives the command line's status, report and bytes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/psid.h"
#include "tunemover/tunemover.h"

namespace {

using Relocate = tunemover::Result* (*)(const uint8_t*, size_t, const tunemover::Options*);

TEST(Plugin, GivesWhatTheCommandLineGives) {
  void* plugin = dlopen(TUNEMOVER_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  const auto relocate = reinterpret_cast<Relocate>(dlsym(plugin, "plugin_relocate"));
  ASSERT_NE(relocate, nullptr) << dlerror();

  const std::string tune = TUNEMOVER_SOURCE_DIR "/examples/demo.sid";
  const std::vector<uint8_t> bytes = testsupport::read_file(tune);
  tunemover::Options options;
  options.page = 0x40;
  options.zp_first = 0xf0;
  options.frames = 2000;
  options.player_check = 0;
  const std::unique_ptr<tunemover::Result> got(relocate(bytes.data(), bytes.size(), &options));

  const std::string out = testsupport::scratch_dir() + "/out.sid";
  const auto tool = testsupport::run_tool({"-p", "40", "-z", "f0-ff", "--frames", "2000", "--player-check", "0", tune, out});
  EXPECT_EQ(got->status, tool.status);
  EXPECT_EQ(got->report, tool.out);
  EXPECT_EQ(got->output, testsupport::read_file(out));
  EXPECT_FALSE(got->output.empty());
  dlclose(plugin);
}

}  // namespace
