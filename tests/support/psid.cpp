// Test helpers for building SID files and running the tool.
#include "support/psid.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace testsupport {

namespace {
// High byte first, the order of the header's fields: 0x1003 at 0x0c is stored as 10 03. The caller
// must have sized `out` past `at + 1`.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value & 0xff);
}

// Cuts the text at 32 bytes. Shorter text keeps the zero fill behind it, while text of 32 bytes or
// more gets no terminator.
void put_text(std::vector<uint8_t>& out, size_t at, const std::string& text) {
  for (size_t i = 0; i < 32 && i < text.size(); ++i) out[at + i] = static_cast<uint8_t>(text[i]);
}

// Reads until end of file. A read error, such as from a descriptor that failed to open, also ends
// the loop, so it yields the text so far or none.
std::string slurp_fd(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
  return text;
}
}  // namespace

// The vector starts as `offset` zero bytes, so a `data_offset` of the caller's own must be at
// least 0x76, where the last text field ends (0x56 + 32).
std::vector<uint8_t> make_psid(const PsidFields& f, const std::vector<uint8_t>& program) {
  const uint16_t offset = f.data_offset ? f.data_offset : (f.version == 1 ? 0x76 : 0x7c);
  std::vector<uint8_t> out(offset, 0);
  out[0] = static_cast<uint8_t>(f.magic);
  out[1] = 'S';
  out[2] = 'I';
  out[3] = 'D';
  put16(out, 0x04, f.version);
  put16(out, 0x06, offset);
  put16(out, 0x08, f.load_address);
  put16(out, 0x0a, f.init_address);
  put16(out, 0x0c, f.play_address);
  put16(out, 0x0e, f.songs);
  put16(out, 0x10, f.start_song);
  put_text(out, 0x16, f.name);
  put_text(out, 0x36, f.author);
  put_text(out, 0x56, f.released);
  // Decided by the header's length, not its version: a version 2 header with `data_offset` 0x76
  // has no room for these fields.
  if (offset >= 0x7c) {
    put16(out, 0x76, f.flags);
    out[0x7a] = f.second_sid;
    out[0x7b] = f.third_sid;
  }
  // Low byte first, unlike the header: 0x1000 goes in as 00 10.
  if (f.load_address == 0) {
    out.push_back(static_cast<uint8_t>(f.embedded_load & 0xff));
    out.push_back(static_cast<uint8_t>(f.embedded_load >> 8));
  }
  out.insert(out.end(), program.begin(), program.end());
  return out;
}

namespace {

// The scratch folders this process made: removed when it ends, unless a test failed (then
// they are kept to look at). Only by the process that made them: a test's forked child
// that exits must not take its parent's folders.
struct ScratchFolders {
  std::mutex lock;
  std::vector<std::string> dirs;
  pid_t owner = getpid();
  ~ScratchFolders() {
    if (getpid() != owner || !::testing::UnitTest::GetInstance()->Passed()) return;
    for (const std::string& dir : dirs) {
      std::error_code ignored;
      // A test may have left a folder unwritable.
      const auto writable = [&](const std::filesystem::path& path) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
      };
      // The top folder must be opened up before the iterator lists it. Below it, each folder is
      // made accessible when visited, before the increment descends into it.
      writable(dir);
      for (auto it = std::filesystem::recursive_directory_iterator(dir, ignored);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        if (it->is_directory(ignored)) writable(it->path());
      std::filesystem::remove_all(dir, ignored);
    }
  }
};

// Built on first use, which fixes `owner` as the process that first asked for a folder; a forked
// child inherits that value but has another pid.
ScratchFolders& scratch_folders() {
  static ScratchFolders folders;
  return folders;
}

}  // namespace

// The counter makes every call's folder distinct, even within one test: the first call of process
// 1234 in test A.B gives tunemover-tests-1234-0-A.B.
std::string scratch_dir() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
  // Parameterized tests have slashes in their names, which would otherwise nest folders.
  for (char& c : name)
    if (c == '/') c = '_';
  const std::string dir = std::filesystem::temp_directory_path().string() + "/tunemover-tests-" +
                          std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" + name;
  // An earlier process with the same pid may have left a folder of this name.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ScratchFolders& folders = scratch_folders();
  const std::lock_guard<std::mutex> hold(folders.lock);
  folders.dirs.push_back(dir);
  return dir;
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string write_in(const std::string& dir, const std::string& name,
                     const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  write_file(path, bytes);
  return path;
}

// A file that can't be opened reads as empty.
std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

// Output goes to files rather than pipes, so the child can't block on a full pipe while the parent
// waits for it to end before reading. The file names depend only on the pid, so one process must
// not make two runs at once.
ToolRun run_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& stdout_to) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  const std::string out_path = dir + "/tunemover-run-" + std::to_string(getpid()) + ".out";
  const std::string err_path = dir + "/tunemover-run-" + std::to_string(getpid()) + ".err";
  std::vector<char*> argv;
  std::string bin = program;
  argv.push_back(bin.data());
  // execv takes pointers to mutable characters, so the arguments are copied. The copies must stay
  // alive and unmoved while `argv` points into them.
  std::vector<std::string> copies(args);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // A given target must already exist, as it is opened without O_CREAT. The .out file is then
    // not created, and `out` stays empty.
    const int out_fd = stdout_to.empty() ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                         : open(stdout_to.c_str(), O_WRONLY);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    execv(argv[0], argv.data());
    // Reached only if execv fails. _exit skips the static destructors and the flushing of buffers
    // inherited from the parent.
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ToolRun run{};
  // A normal exit keeps its code; death by signal 6 gives 262.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 256 + WTERMSIG(wstatus);
  const int out_fd = open(out_path.c_str(), O_RDONLY);
  run.out = slurp_fd(out_fd);
  close(out_fd);
  const int err_fd = open(err_path.c_str(), O_RDONLY);
  run.err = slurp_fd(err_fd);
  close(err_fd);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return run;
}

ToolRun run_tool(const std::vector<std::string>& args) { return run_program(TUNEMOVER_BIN, args); }

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// For "a\nb\n\n", `end` drops from 5 to 3, the break before it is at 1, and the result is "b".
std::string last_line(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '\n') --end;
  // With nothing but line breaks `end` is 0, and `end - 1` would wrap round to search the whole
  // text.
  const size_t cut = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
  const size_t begin = cut == std::string::npos ? 0 : cut + 1;
  return text.substr(begin, end - begin);
}

// Directory iteration has no fixed order, so sorting lets tests compare the list directly.
std::vector<std::string> folder_entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// An unset or empty variable falls back to the compiled-in path. One naming something other than a
// folder gives "", with no fallback.
std::string shared_dir() {
  const char* env = std::getenv("TUNEMOVER_SHARED");
  std::string dir = env && *env ? env : TUNEMOVER_SHARED_DIR;
  return std::filesystem::is_directory(dir) ? dir : "";
}

bool shared_required() {
#ifdef TUNEMOVER_REQUIRE_SHARED
  return true;
#else
  return false;
#endif
}

}  // namespace testsupport
