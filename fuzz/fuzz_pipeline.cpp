// libFuzzer target for the whole pipeline in one process: header, range checks, the
// tracked analysis, solving, zero-page assignment, rewrite, verification, header
// patching, free region and the output file, with small play counts and cycle budgets
// so that one input takes milliseconds.
//
// Every stop of the program goes through end_process, whose exit hook jumps back here;
// then every allocation of the run is freed and all process state is put back, so a
// long fuzzing session neither grows nor carries one input's facts into the next. The
// jump is sound because the frames it skips hold only plain data: the one exception,
// the file names in write_output_file, is skipped only when writing into the fresh
// scratch folder fails.
//
// The high byte of the songs field ($0e), startSong ($10-$11) and speed ($12-$15) mean
// nothing to the tool, so they choose the options here, and the fuzzer explores those
// along with the tune:
//   $0e      bit 0: a memory ceiling of 1 MiB (two arenas), so that stops at the ceiling
//            get explored (no option sets it); bit 1: 500 play calls instead of 50
//   $10-$11  -r $10-$11 when both are valid pages (1-255, first not above last)
//   $12      bit 0 -f, 1 -k, 2 -u, 3 -s, 4 -t 0, 5 -q, bits 6-7 the number of -v
//   $13      -p $13 when not 0
//   $14-$15  -z $14-$15 when both are 2-255 and the first is not above the last
// With TUNEMOVER_FUZZ_SHOW set, each input's equivalent command line goes to stderr,
// for turning a finding into a run of the tool.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/pipeline.h"
#include "driver/report.h"
#include "driver/reset.h"
#include "driver/settings.h"
#include "driver/sidfile.h"
#include "solver/solver.h"

namespace {

constexpr int FUZZ_FRAMES = 50;
constexpr int FUZZ_MORE_FRAMES = 500;
constexpr std::size_t FUZZ_LOW_MEMORY_LIMIT = std::size_t{1} << 20;
constexpr int FUZZ_INIT_CYCLES = 20000;
constexpr int FUZZ_PLAY_CYCLES = 2000;
// Well below the fuzzer's RSS limit, so a runaway analysis meets the ceiling first.
constexpr std::size_t FUZZ_MEMORY_LIMIT = std::size_t{256} << 20;

std::jmp_buf stopped;
volatile int stop_status = 0;
char scratch_dir[64];
char output_path[96];

void back_to_target(int status) {
  stop_status = status;
  std::longjmp(stopped, 1);
}

void remove_scratch() {
  unlink(output_path);
  rmdir(scratch_dir);
}

// The options chosen by the input's unused header bytes (see the top of this file).
void apply_options(const uint8_t* data, size_t size, bool show) {
  using namespace driver;
  frames = FUZZ_FRAMES;
  init_cycles = FUZZ_INIT_CYCLES;
  play_cycles = FUZZ_PLAY_CYCLES;
  solver::analysis_memory_limit = FUZZ_MEMORY_LIMIT;
  if (show)
    std::fprintf(stderr, "tunemover --frames %d --init-cycles %d --play-cycles %d", frames,
                 init_cycles, play_cycles);
  if (size < 0x16) {
    if (show) std::fprintf(stderr, " IN OUT\n");
    return;
  }
  if (data[0x0e] & 1) {
    solver::analysis_memory_limit = FUZZ_LOW_MEMORY_LIMIT;
    if (show) std::fprintf(stderr, " (memory ceiling 1 MiB)");
  }
  if (data[0x0e] & 2) {
    frames = FUZZ_MORE_FRAMES;
    if (show) std::fprintf(stderr, " --frames %d", frames);
  }
  const int r_first = data[0x10], r_last = data[0x11];
  if (r_first >= 1 && r_first <= r_last) {
    src_first_page = r_first;
    src_last_page = r_last;
    if (show) std::fprintf(stderr, " -r %02x-%02x", r_first, r_last);
  }
  const uint8_t flags = data[0x12];
  force = flags & 1;
  zp_reloc_enabled = !(flags & 2);
  undocumented = (flags >> 2) & 1;
  strict = (flags >> 3) & 1;
  if (flags & 16) tolerance = 0;
  quiet = (flags >> 5) & 1;
  verbosity = flags >> 6;
  if (show) {
    const char* letters[] = {" -f", " -k", " -u", " -s", " -t 0", " -q"};
    for (int bit = 0; bit < 6; ++bit)
      if (flags & (1 << bit)) std::fputs(letters[bit], stderr);
    for (int v = 0; v < verbosity; ++v) std::fputs(" -v", stderr);
  }
  if (data[0x13] != 0) {
    dest_page = data[0x13];
    if (show) std::fprintf(stderr, " -p %02x", dest_page);
  }
  const int z_first = data[0x14], z_last = data[0x15];
  if (z_first >= 2 && z_first <= z_last) {
    zp_first = z_first;
    zp_last = z_last;
    if (show) std::fprintf(stderr, " -z %02x-%02x", z_first, z_last);
  }
  if (show) std::fprintf(stderr, " IN OUT\n");
}

// The status must come from the documented set: a low code of 0-15 and bits 16/32/64.
void check_status(int status) {
  if (status & ~(15 | driver::EXIT_INCOMPLETE | driver::EXIT_OOB_WRITES | driver::EXIT_MISMATCHES))
    __builtin_trap();
}

// Nothing but the output itself may be left in the scratch folder: no temporary file.
bool only_output_left() {
  DIR* dir = opendir(scratch_dir);
  if (dir == nullptr) return false;
  bool clean = true;
  while (const dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
        std::strcmp(entry->d_name, "out.sid") != 0)
      clean = false;
  closedir(dir);
  return clean;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = std::getenv("TMPDIR");
  std::snprintf(scratch_dir, sizeof scratch_dir, "%s/tunemover-fuzz-XXXXXX",
                tmp && *tmp && std::strlen(tmp) < 32 ? tmp : "/tmp");
  if (mkdtemp(scratch_dir) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  std::snprintf(output_path, sizeof output_path, "%s/out.sid", scratch_dir);
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool show = std::getenv("TUNEMOVER_FUZZ_SHOW") != nullptr;
  driver::reset_process_state();
  apply_options(data, size, show);
  const size_t len = size < driver::image.size() ? size : driver::image.size();
  if (len > 0) std::memcpy(driver::image.data(), data, len);
  driver::image_len = static_cast<int>(len);

  driver::exit_hook = back_to_target;
  if (setjmp(stopped) == 0) {
    driver::parse_sid_header(driver::sid_info);
    driver::print_sid_summary(driver::sid_info);
    driver::run_pipeline(output_path);  // always ends through the hook
  }
  driver::exit_hook = nullptr;
  const int status = stop_status;
  check_status(status);
  // A run that stopped with a low code leaves no output behind, a clean one leaves the
  // whole of it, and no run leaves a temporary file.
  struct stat st {};
  const bool written = stat(output_path, &st) == 0;
  if ((status & 15) != 0 && written) __builtin_trap();
  if ((status & 15) == 0 && (!written || st.st_size != driver::image_len)) __builtin_trap();
  if (!only_output_left()) __builtin_trap();
  unlink(output_path);

  driver::reset_process_state();
  // Everything the analysis took from the counted allocator has been given back.
  if (solver::analysis_memory_used != 0) __builtin_trap();
  return 0;
}
