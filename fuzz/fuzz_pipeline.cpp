// libFuzzer target for the whole relocation in one process: header, range checks, the
// tracked analysis, solving, zero-page assignment, rewrite, verification, header
// patching, free region and the output bytes, with small play counts and cycle budgets
// so that one input takes milliseconds. Each input is a session of its own, so nothing
// of one input can reach the next; the leak checker sees whatever a stop leaves behind.
//
// A broken invariant (TM_ASSERT) comes back from run_session as a status like any
// other; here it is a crash, so that the fuzzer keeps the input.
//
// The high byte of the songs field ($0e), startSong ($10-$11) and speed ($12-$15) mean
// nothing to the tool, so they choose the settings here, and the fuzzer explores those
// along with the tune:
//   $0e      bit 0: a memory ceiling of 1 MiB (two arenas), so that stops at the ceiling
//            get explored (no option sets it); bit 1: 500 play calls instead of 50
//   $10-$11  -r $10-$11 when both are valid pages (1-255, first not above last)
//   $12      bit 0 -f, 1 -k, 2 -u, 3 -s, 4 -t 0, 5 -q, bits 6-7 the number of -v
//   $13      -p $13 when not 0
//   $14-$15  -z $14-$15 when both are 2-255 and the first is not above the last
// With TUNEMOVER_FUZZ_SHOW set, each input's equivalent command line and its report go
// to stderr, for turning a finding into a run of the tool.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>

#include "base/settings.h"
#include "base/status.h"
#include "relocation/session.h"
#include "relocation/sidfile.h"

namespace {

constexpr int FUZZ_FRAMES = 50;
constexpr int FUZZ_MORE_FRAMES = 500;
constexpr std::size_t FUZZ_LOW_MEMORY_LIMIT = std::size_t{1} << 20;
constexpr int FUZZ_INIT_CYCLES = 20000;
constexpr int FUZZ_PLAY_CYCLES = 2000;
// Well below the fuzzer's RSS limit, so a runaway analysis meets the ceiling first.
constexpr std::size_t FUZZ_MEMORY_LIMIT = std::size_t{256} << 20;

constexpr const char* INTERNAL_ERROR_LINE = "Fatal Error: internal assertion failed";

// The settings chosen by the input's unused header bytes (see the top of this file).
base::Settings settings_of(const uint8_t* data, size_t size, bool show) {
  base::Settings s;
  s.frames = FUZZ_FRAMES;
  s.init_cycles = FUZZ_INIT_CYCLES;
  s.play_cycles = FUZZ_PLAY_CYCLES;
  s.memory_limit = FUZZ_MEMORY_LIMIT;
  s.player_check_seconds = 0;  // the C64 player is not what is fuzzed here
  if (show)
    std::fprintf(stderr, "tunemover --player-check 0 --frames %d --init-cycles %d --play-cycles %d", s.frames,
                 s.init_cycles, s.play_cycles);
  if (size < 0x16) {
    if (show) std::fprintf(stderr, " IN OUT\n");
    return s;
  }
  if (data[0x0e] & 1) {
    s.memory_limit = FUZZ_LOW_MEMORY_LIMIT;
    if (show) std::fprintf(stderr, " (memory ceiling 1 MiB)");
  }
  if (data[0x0e] & 2) {
    s.frames = FUZZ_MORE_FRAMES;
    if (show) std::fprintf(stderr, " --frames %d", s.frames);
  }
  const int r_first = data[0x10], r_last = data[0x11];
  if (r_first >= 1 && r_first <= r_last) {
    s.src_first_page = r_first;
    s.src_last_page = r_last;
    if (show) std::fprintf(stderr, " -r %02x-%02x", r_first, r_last);
  }
  const uint8_t flags = data[0x12];
  s.force = flags & 1;
  s.zp_reloc_enabled = !(flags & 2);
  s.undocumented = (flags >> 2) & 1;
  s.strict = (flags >> 3) & 1;
  if (flags & 16) s.tolerance = 0;
  s.quiet = (flags >> 5) & 1;
  s.verbosity = flags >> 6;
  if (show) {
    const char* letters[] = {" -f", " -k", " -u", " -s", " -t 0", " -q"};
    for (int bit = 0; bit < 6; ++bit)
      if (flags & (1 << bit)) std::fputs(letters[bit], stderr);
    for (int v = 0; v < s.verbosity; ++v) std::fputs(" -v", stderr);
  }
  if (data[0x13] != 0) {
    s.dest_page = data[0x13];
    if (show) std::fprintf(stderr, " -p %02x", s.dest_page);
  }
  const int z_first = data[0x14], z_last = data[0x15];
  if (z_first >= 2 && z_first <= z_last) {
    s.zp_first = z_first;
    s.zp_last = z_last;
    if (show) std::fprintf(stderr, " -z %02x-%02x", z_first, z_last);
  }
  if (show) std::fprintf(stderr, " IN OUT\n");
  return s;
}

// The last line of the report (without its line break).
std::string last_line(const std::string& text) {
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  const std::size_t break_before = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
  const std::size_t from = break_before == std::string::npos ? 0 : break_before + 1;
  return text.substr(from, end - from);
}

// The report goes with the crash, so that the fuzzer's log says what went wrong.
[[noreturn]] void crash(const relocation::Session& session, int status, const char* why) {
  std::fprintf(stderr, "%s--- status %d: %s\n", session.report.text().c_str(), status, why);
  __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool show = std::getenv("TUNEMOVER_FUZZ_SHOW") != nullptr;
  auto session = std::make_unique<relocation::Session>(settings_of(data, size, show));
  const relocation::Relocated relocated = relocation::run_session(*session, std::span<const uint8_t>(data, size));
  const int status = relocated.status;
  if (show) std::fputs(session->report.text().c_str(), stderr);

  const int low = status & 15;
  if (low == base::EXIT_INTERNAL && last_line(session->report.text()).starts_with(INTERNAL_ERROR_LINE))
    crash(*session, status, "internal assertion");
  // The status comes from the documented set: a low code of 0-15 and bits 16/32/64.
  if (status & ~(15 | base::EXIT_INCOMPLETE | base::EXIT_OOB_WRITES | base::EXIT_MISMATCHES))
    crash(*session, status, "status outside the documented set");
  // A stop leaves no output, a clean run the whole file.
  if (low != 0 && !relocated.output.empty()) crash(*session, status, "output after a stop");
  if (low == 0 && relocated.output.size() != std::min<std::size_t>(size, relocation::IMAGE_SIZE))
    crash(*session, status, "output not the size of the input");
  return 0;
}
