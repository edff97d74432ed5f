// Real tunes from the third-party corpus, relocated with default settings to a page
// clear of their source. Each must be written with a clean status, and where a
// cycle-exact player is installed, the relocated file must render sample-identical
// to the original: the one check that does not rely on our own emulator.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/psid.h"

namespace {

using testsupport::read_file;
using testsupport::run_tool;
using testsupport::scratch_dir;
using testsupport::shared_dir;

struct CorpusTune {
  const char* file;
  const char* dest_page;  // clear of the source, inside $0800-$9fff
};

// Different players and composers, load addresses from $0860 to $e800, 1 to 4 subtunes,
// one to three SIDs.
constexpr CorpusTune kSample[] = {
    {"3bbdc9d2-R_I_S_K.sid", "10"},
    {"038c01c4-Delta.sid", "50"},
    {"30e2282f-Commando_High-Score.sid", "50"},
    {"0b7a40d6-Warriors.sid", "10"},
    {"36108485-Action_Biker.sid", "10"},
    {"192231f8-Again_Its_JB.sid", "10"},
    {"1745a3cb-Driver_12_Test_The_Barber.sid", "50"},
    {"100f5598-Time_to_Hit_the_Road.sid", "50"},
    {"08aed0f0-Invest_end.sid", "10"},
    {"3f59bcf2-Hotline_Intro_Tune.sid", "50"},
    {"1187a5ca-Crazy_Comets.sid", "10"},
    {"21d3f236-combinded_8580_waves.sid", "50"},
    {"31a6ca42-music.sid", "50"},
    {"30024562-Confuzion.sid", "50"},
    {"1bb9cdc2-Jigsaw.sid", "50"},
    {"00326b0c-Kack_n_Geh_n.sid", "10"},
    {"1d45bf71-Damenwahl.sid", "50"},
    {"367566b8-Red_Serpent_Tune__0A.sid", "50"},
    {"25eb6edd-Blues_Again.sid", "50"},
    {"3f748270-intromus.sid", "10"},
    {"29dd7189-Demo_of_the_Year_88_Elite_1997.sid", "50"},
    // Version 3 and 4 headers: SIDs at $d420, at $d500 (3 subtunes), and three SIDs.
    {"135cf87e-Nice_Dream_2SID.sid", "40"},
    {"01f205f1-TrubbleLaBubble_2SID.sid", "40"},
    {"17dc320f-Cheezzy_Top_3SID.sid", "40"},
};

// Test output names the tune and its destination, not the bytes of the record.
void PrintTo(const CorpusTune& tune, std::ostream* os) { *os << tune.file << " to page $" << tune.dest_page; }

const char* find_player() {
  static const char* const candidates[] = {"/usr/bin/sidplayfp", "/usr/local/bin/sidplayfp"};
  for (const char* path : candidates)
    if (access(path, X_OK) == 0) return path;
  return nullptr;
}

// Renders ten seconds of subtune 1 and returns the samples after the 44-byte header.
std::vector<uint8_t> render(const char* player, const std::string& sid, const std::string& wav) {
  const pid_t pid = fork();
  if (pid == 0) {
    const std::string out = "-w" + wav;
    execl(player, player, "--delay=0", "-t10", "-o1", out.c_str(), sid.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::vector<uint8_t> bytes = read_file(wav);
  if (bytes.size() <= 44) return {};
  return {bytes.begin() + 44, bytes.end()};
}

class CorpusRelocation : public ::testing::TestWithParam<CorpusTune> {};

TEST_P(CorpusRelocation, RelocatesAndPlaysIdentically) {
  const std::string shared = shared_dir();
  TM_NEED_SHARED(!shared.empty(), "the third-party corpus (set TUNEMOVER_SHARED)");
  const std::string input = shared + "/corpus/tunes/" + GetParam().file;
  TM_NEED_SHARED(testsupport::file_exists(input), input);

  const std::string dir = scratch_dir();
  const std::string output = dir + "/relocated.sid";
  const testsupport::ToolRun run = run_tool({"-p", GetParam().dest_page, input, output});
  ASSERT_EQ(run.status, 0) << run.out;
  ASSERT_NE(run.out.find("Relocation successful."), std::string::npos) << run.out;
  ASSERT_EQ(read_file(output).size(), read_file(input).size());

  const char* player = find_player();
  if (!player) GTEST_SKIP() << "sidplayfp is not installed; relocation checked, playback not";
  const std::vector<uint8_t> original = render(player, input, dir + "/original.wav");
  const std::vector<uint8_t> relocated = render(player, output, dir + "/relocated.wav");
  ASSERT_FALSE(original.empty()) << "the player rendered nothing";
  EXPECT_TRUE(original == relocated) << "the relocated tune plays differently";
}

INSTANTIATE_TEST_SUITE_P(Sample, CorpusRelocation, ::testing::ValuesIn(kSample),
                         [](const ::testing::TestParamInfo<CorpusTune>& info) {
                           std::string name = info.param.file;
                           name = name.substr(name.find('-') + 1);
                           name = name.substr(0, name.rfind('.'));
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
