// Relocations under a limit on the address space (ulimit -v), in a child process whose
// limit leaves 1 MiB above what it already maps: neither the library nor a batch aborts;
// each relocation ends with status 15 and a line that says memory ran out, and the batch
// goes on and writes its summary.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/options.h"
#include "support/psid.h"
#include "tunemover/tunemover.h"

namespace {

using Bytes = std::vector<uint8_t>;

// init $1000: RTS; play $1003: RTS.
const Bytes kClean = testsupport::make_psid({}, {0x60, 0xea, 0xea, 0x60, 0, 0, 0, 0});

// ASan and TSan reserve their shadow memory up front, which no address-space limit
// of a few MiB leaves room for.
bool under_sanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

// Runs `body` in a child whose address space may grow by 1 MiB more; the child's exit
// status (256 + N when signal N ended it). What it prints goes to `printed`.
int limited(const std::function<int()>& body, const std::string& printed) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    std::FILE* out = std::freopen(printed.c_str(), "w", stdout);
    if (out == nullptr) _exit(99);
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%lu", &pages) != 1) _exit(98);
    std::fclose(statm);
    const rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
    const rlimit as{limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) _exit(97);
    const int status = body();
    std::fflush(stdout);
    _exit(status);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 256 + WTERMSIG(wstatus);
}

std::string text_of(const std::string& path) {
  const Bytes bytes = testsupport::read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

TEST(MemoryLimit, LibraryEndsWithStatus15AndALine) {
  if (under_sanitizer()) GTEST_SKIP() << "the sanitizers' shadow memory needs the address space";
  const std::string dir = testsupport::scratch_dir();
  const int status = limited(
      [] {
        tunemover::Options options;
        options.player_check = 0;
        const tunemover::Result result = tunemover::relocate(kClean, options);
        std::fputs(result.report.c_str(), stdout);
        return result.output.empty() ? result.status : 100;
      },
      dir + "/printed");
  EXPECT_EQ(status, 15);
  const std::string printed = text_of(dir + "/printed");
  EXPECT_TRUE(printed.ends_with("Fatal Error: Out of memory: the system has no more memory for this relocation.\n"))
      << printed;
}

TEST(MemoryLimit, BatchGoesOnAndWritesItsSummary) {
  if (under_sanitizer()) GTEST_SKIP() << "the sanitizers' shadow memory needs the address space";
  const std::string dir = testsupport::scratch_dir();
  const std::string a = testsupport::write_in(dir, "a.sid", kClean);
  const std::string b = testsupport::write_in(dir, "b.sid", kClean);
  const std::string out = dir + "/out";
  const int status = limited(
      [&] {
        std::vector<std::string> args = {"tunemover", "-j", "4", "--player-check", "0", "-o", out, a, b};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        const cli::Command command = cli::parse_options(static_cast<int>(argv.size()), argv.data());
        return cli::run_batch(command).status;
      },
      dir + "/printed");
  EXPECT_EQ(status, 15);
  const std::string printed = text_of(dir + "/printed");
  EXPECT_EQ(printed, " 15 MEMORY         " + a + ": Out of memory: the system has no more memory for this relocation.\n" +
                         " 15 MEMORY         " + b + ": Out of memory: the system has no more memory for this relocation.\n" +
                         "2 tunes: 0 relocated, 2 failed\n  MEMORY         2\n");
  const std::string table = text_of(out + "/summary.tsv");
  EXPECT_NE(table.find(a + "\t15\tMEMORY\t"), std::string::npos) << table;
  EXPECT_NE(table.find(b + "\t15\tMEMORY\t"), std::string::npos) << table;
}

}  // namespace
