// Real tunes from the shared corpus, run with tracking on (one machine) and off (another)
// side by side: the two instantiations of the run loop must agree on every result,
// register, memory cell and map flag.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "emulator/machine.h"
#include "support/analysis.h"
#include "support/emu_program.h"
#include "support/psid.h"
#include "tracking/analysis.h"

namespace {

// Plain PSID v2 tunes of different players.
const char* const tunes[] = {
    "01ced87a-Pygmies_Revenge.sid",       "00365c2a-Wizax_tune.sid",
    "04c13b02-Iets_van_JT.sid",           "00590c91-Oldskewl_Vibrators_SW.sid",
    "01147a7c-Die_Hose_klemmt_mein_Hoden_brennt.sid", "006ee424-Sarah.sid",
    "0094b6d1-Funk_Facet.sid",
};
constexpr int FRAMES = 3000;

// What the runs need of a PSID file: where the program goes and its two routines.
struct Tune {
  uint16_t load = 0, init = 0, play = 0;
  std::vector<uint8_t> program;
};

Tune read_tune(const std::string& path) {
  const std::vector<uint8_t> file = testsupport::read_file(path);
  auto word = [&](size_t at) { return static_cast<uint16_t>(file[at] << 8 | file[at + 1]); };
  Tune tune;
  if (file.size() < 0x7e) return tune;
  size_t data = word(0x06);
  tune.load = word(0x08);
  if (tune.load == 0) {  // embedded in front of the program, low byte first
    tune.load = static_cast<uint16_t>(file[data] | file[data + 1] << 8);
    data += 2;
  }
  tune.init = word(0x0a) ? word(0x0a) : tune.load;
  tune.play = word(0x0c);
  tune.program.assign(file.begin() + static_cast<std::ptrdiff_t>(data), file.end());
  return tune;
}

bool same_registers(const emu::Registers& a, const emu::Registers& b) {
  return a.pc == b.pc && a.a == b.a && a.x == b.x && a.y == b.y && a.s == b.s && a.p == b.p &&
         a.opcode == b.opcode;
}

struct TuneRun {
  const char* file;
  bool undocumented;  // the stable undocumented opcodes executed
};

// Test output names the tune, not the bytes of the record.
void PrintTo(const TuneRun& run, std::ostream* os) {
  *os << run.file << (run.undocumented ? " with undocumented opcodes" : "");
}

std::vector<TuneRun> every_run() {
  std::vector<TuneRun> runs;
  for (const char* file : tunes)
    for (bool undocumented : {false, true}) runs.push_back({file, undocumented});
  return runs;
}

class TunesTest : public ::testing::TestWithParam<TuneRun> {};

TEST_P(TunesTest, TrackingChangesNothingTheProcessorDoes) {
  const auto [name, undocumented] = GetParam();
  const std::string dir = testsupport::shared_dir();
  const std::string path = dir + "/corpus/tunes/" + name;
  TM_NEED_SHARED(!dir.empty() && testsupport::file_exists(path), "corpus tune " << path);
  const Tune tune = read_tune(path);
  ASSERT_FALSE(tune.program.empty());
  ASSERT_NE(tune.play, 0);
  const auto size = static_cast<uint16_t>(tune.program.size());

  testsupport::TestAnalysis analysis({.load_address = tune.load,
                                      .size = size,
                                      .first_page = static_cast<uint8_t>(tune.load >> 8),
                                      .last_page = static_cast<uint8_t>((tune.load + size - 1) >> 8)});
  const auto tracked = testsupport::fresh_machine();
  const auto plain = testsupport::fresh_machine();
  tracking::load_tracked(*analysis.analysis, *tracked, tune.program.data(), tune.load, size);
  emu::machine_load(*plain, tune.program.data(), tune.load, size);

  std::string mismatch;  // the first run whose ends differ
  auto both = [&](uint16_t pc, int budget) {
    emu::Registers on = emu::call_registers(pc, 0), off = on;
    const emu::RunResult result = tracking::run_tracked(*analysis.analysis, *tracked, on, budget, undocumented);
    const emu::RunResult result_off = emu::run_plain(*plain, off, budget, undocumented);
    if (mismatch.empty() && (result != result_off || !same_registers(on, off))) {
      std::ostringstream text;
      text << std::hex << "run from $" << pc << " ended at $" << on.pc << " and $" << off.pc;
      mismatch = text.str();
    }
    return result;
  };
  const base::Settings settings;
  EXPECT_EQ(both(tune.init, settings.init_cycles), emu::RunResult::returned);
  int frames = 0;
  while (frames < FRAMES && both(tune.play, settings.play_cycles) == emu::RunResult::returned) ++frames;
  EXPECT_EQ(frames, FRAMES);  // the comparison covers the whole play loop
  EXPECT_EQ(mismatch, "");
  EXPECT_EQ(std::memcmp(tracked->contents.data(), plain->contents.data(), 65536), 0);
  EXPECT_EQ(std::memcmp(tracked->read_map.data(), plain->read_map.data(), 65536), 0);
  EXPECT_EQ(std::memcmp(tracked->written_map.data(), plain->written_map.data(), 65536), 0);
  int lists = 0;
  for (const auto* list : tracked->sources) lists += list != nullptr;
  EXPECT_GT(lists, 0);  // the tracked side did carry lists
}

// "Pygmies_Revenge_undocumented_on": the file name without its hash, as a test name.
std::string param_name(const ::testing::TestParamInfo<TuneRun>& info) {
  std::string file = info.param.file;
  file = file.substr(file.find('-') + 1);
  file = file.substr(0, file.rfind('.'));
  for (char& c : file)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return file + (info.param.undocumented ? "_undocumented_on" : "_undocumented_off");
}

INSTANTIATE_TEST_SUITE_P(Corpus, TunesTest,
                         ::testing::ValuesIn(every_run()), param_name);

}  // namespace
