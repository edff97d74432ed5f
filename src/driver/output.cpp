// Safe output writing. The file is written under a temporary name in the target's own
// folder (so the final rename stays on one file system and is atomic), synced, given
// the permissions the target has or would get, and renamed over the target. While the
// temporary file exists, SIGINT, SIGTERM and SIGHUP remove it before the signal takes
// its usual course. A target that is a symbolic link is written through the link; one
// that exists and is no regular file (a device, a pipe) can't be replaced and is
// written directly.
#include "driver/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/report.h"

namespace driver {

namespace {

constexpr std::array<int, 3> CLEANUP_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// The temporary file's name, readable from the signal handler.
char temp_path[PATH_MAX + 32];
volatile sig_atomic_t temp_live = 0;

void remove_temp_and_reraise(int sig) {
  if (temp_live) unlink(temp_path);
  temp_live = 0;
  signal(sig, SIG_DFL);
  raise(sig);
}

sigset_t cleanup_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : CLEANUP_SIGNALS) sigaddset(&set, sig);
  return set;
}

void install_handlers() {
  struct sigaction action {};
  action.sa_handler = remove_temp_and_reraise;
  sigemptyset(&action.sa_mask);
  for (int sig : CLEANUP_SIGNALS) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler != SIG_IGN) sigaction(sig, &action, nullptr);
  }
}

// The file the bytes finally land in: the target of a symbolic link, else the path.
std::string resolve_target(const char* path) {
  struct stat st {};
  if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (realpath(path, resolved)) return resolved;
  }
  return path;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

[[noreturn]] void creating_failed(const char* name) {
  std::printf("Error %s %s", "creating", name);
  end_process(exit_status | EXIT_FILE);
}

bool write_all(int fd, const uint8_t* bytes, size_t len);

[[noreturn]] void write_failed(int fd) {
  if (fd >= 0) close(fd);
  if (temp_live) unlink(temp_path);
  temp_live = 0;
  fatal_error(exit_status | EXIT_FILE, "fwrite");
}

// Devices and pipes: no partial file can be left there, and renaming over them would
// replace the device node itself.
void write_in_place(const char* name, const std::string& target, const uint8_t* bytes, size_t len) {
  const int fd = open(target.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) creating_failed(name);
  if (!write_all(fd, bytes, len)) write_failed(fd);
  if (close(fd) != 0) write_failed(-1);
}

// A new file gets what creating it would have given it.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Creates the temporary file with signals held, so no signal finds it unrecorded.
int create_temp(const std::string& folder) {
  if (folder.size() + 32 > sizeof temp_path) return -1;
  std::snprintf(temp_path, sizeof temp_path, "%s/.tunemover-XXXXXX", folder.c_str());
  const sigset_t set = cleanup_set();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  const int fd = mkstemp(temp_path);
  if (fd >= 0) temp_live = 1;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return fd;
}

bool write_all(int fd, const uint8_t* bytes, size_t len) {
  while (len > 0) {
    const ssize_t n = write(fd, bytes, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

void write_output_file(const char* path, const uint8_t* bytes, size_t len) {
  if (*path == '\0') creating_failed(path);
  const std::string target = resolve_target(path);
  struct stat st {};
  const bool exists = stat(target.c_str(), &st) == 0;
  // What plain opening for writing would refuse, the rename must not get around.
  if (exists && (S_ISDIR(st.st_mode) || access(target.c_str(), W_OK) != 0)) creating_failed(path);
  if (exists && !S_ISREG(st.st_mode)) {
    write_in_place(path, target, bytes, len);
    return;
  }
  const mode_t mode = exists ? st.st_mode & 07777 : new_file_mode();
  const std::string folder = folder_of(target);

  install_handlers();
  const int fd = create_temp(folder);
  if (fd < 0) creating_failed(path);
  if (!write_all(fd, bytes, len)) write_failed(fd);
  if (exists) {
    // A replaced file keeps its owner where that is permitted (as root); failing that it
    // was most likely ours anyway.
    const int owner_kept = fchown(fd, st.st_uid, st.st_gid);
    static_cast<void>(owner_kept);
  }
  if (fchmod(fd, mode) != 0 || fsync(fd) != 0) write_failed(fd);
  if (close(fd) != 0) write_failed(-1);

  const sigset_t set = cleanup_set();
  sigset_t old;
  sigprocmask(SIG_BLOCK, &set, &old);
  const bool renamed = rename(temp_path, target.c_str()) == 0;
  if (renamed) temp_live = 0;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!renamed) write_failed(-1);
  sync_folder(folder);
}

}  // namespace driver
