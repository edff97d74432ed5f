// Safe output writing. The file is written under a temporary name in the target's own
// folder (so the final rename stays on one file system and is atomic), synced, and
// renamed over the target. A new file is created with mode 0666 for the kernel to apply
// the umask (reading the umask means setting it, which would race with other threads);
// a replaced file keeps its permissions. While the
// temporary file exists, SIGINT, SIGTERM and SIGHUP are held back, so a signal takes
// its usual course only once the file is complete or the temporary file is gone; a
// handler would need process-wide state, and holding them needs none. A target that is
// a symbolic link is written through the link; one that exists and is no regular file
// (a device, a pipe) can't be replaced and is written directly.
#include "cli/output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <string>

#include "base/status.h"

namespace cli {

namespace {

constexpr std::array<int, 3> HELD_SIGNALS = {SIGINT, SIGTERM, SIGHUP};

// Holds the signals back for as long as it lives, and lets the held ones through after.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : HELD_SIGNALS) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t old_;
};

// The temporary files being written, so that an interrupt that can't wait for them
// can remove them; `lock` also covers creating and renaming them.
struct Temporaries {
  std::mutex lock;
  std::set<std::string> names;
};

Temporaries& temporaries() {
  static Temporaries all;
  return all;
}

// A temporary file beside the target, new (O_EXCL) and with the mode creating the
// target would give it: 0666 less the umask, applied by the kernel. -1 with errno set
// when it can't be made.
int create_temporary(const std::string& folder, std::string& name) {
  static std::atomic<unsigned> counter{0};
  thread_local std::minstd_rand random(std::random_device{}());
  Temporaries& all = temporaries();
  const std::lock_guard<std::mutex> hold(all.lock);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "%06x%04x", static_cast<unsigned>(random() & 0xffffff),
                  counter.fetch_add(1) & 0xffff);
    name = folder + "/.tunemover-" + suffix;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      all.names.insert(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

void forget_temporary(const std::string& name) {
  Temporaries& all = temporaries();
  const std::lock_guard<std::mutex> hold(all.lock);
  all.names.erase(name);
}

// Renames the finished temporary file over the target; 0, or -1 with errno set.
int rename_temporary(const std::string& name, const std::string& target) {
  Temporaries& all = temporaries();
  const std::lock_guard<std::mutex> hold(all.lock);
  const int done = rename(name.c_str(), target.c_str());
  const int error = errno;
  all.names.erase(name);
  errno = error;
  return done;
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

// The reports name the system's reason on the line after.
int creating_failed(std::FILE* messages, const char* name, int error) {
  std::fprintf(messages, "Error creating %s\n%s\n", name, std::strerror(error));
  return base::EXIT_FILE;
}

int write_failed(std::FILE* messages, int fd, const std::string& temp) {
  const int error = errno;
  if (fd >= 0) close(fd);
  if (!temp.empty()) {
    unlink(temp.c_str());
    forget_temporary(temp);
  }
  std::fprintf(messages, "Fatal Error: fwrite\n%s\n", std::strerror(error));
  return base::EXIT_FILE;
}

bool write_all(int fd, const uint8_t* bytes, size_t len) {
  while (len > 0) {
    const ssize_t n = write(fd, bytes, len);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

// Devices and pipes: no partial file can be left there, and renaming over them would
// replace the device node itself. Signals are not held here: a pipe may block.
int write_in_place(std::FILE* messages, const char* name, const std::string& target, const uint8_t* bytes,
                   size_t len) {
  const int fd = open(target.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) return creating_failed(messages, name, errno);
  if (!write_all(fd, bytes, len)) return write_failed(messages, fd, "");
  if (close(fd) != 0) return write_failed(messages, -1, "");
  return 0;
}

void sync_folder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// 0 when `path` can be written as the tool writes it, else the reason (an errno value).
int output_problem(const char* path) {
  if (*path == '\0') return ENOENT;
  const std::string target = resolve_target(path);
  struct stat st {};
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists) {
    // What plain opening for writing would refuse, the rename must not get around.
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (access(target.c_str(), W_OK) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return 0;  // written in place
  }
  // A regular file is written beside its target and renamed over it.
  const std::string folder = folder_of(target);
  if (folder.size() + 32 > PATH_MAX) return ENAMETOOLONG;
  struct stat folder_st {};
  if (stat(folder.c_str(), &folder_st) != 0) return errno;
  if (!S_ISDIR(folder_st.st_mode)) return ENOTDIR;
  return access(folder.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

}  // namespace

int check_output_file(const char* path, std::FILE* messages) {
  const int problem = output_problem(path);
  return problem == 0 ? 0 : creating_failed(messages, path, problem);
}

int write_output_file(const char* path, const uint8_t* bytes, size_t len, std::FILE* messages) {
  if (const int status = check_output_file(path, messages); status != 0) return status;
  const std::string target = resolve_target(path);
  struct stat st {};
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return write_in_place(messages, path, target, bytes, len);
  const std::string folder = folder_of(target);

  const HeldSignals held;
  std::string temp;
  const int fd = create_temporary(folder, temp);
  if (fd < 0) return creating_failed(messages, path, errno);
  if (!write_all(fd, bytes, len)) return write_failed(messages, fd, temp);
  if (exists) {
    // A replaced file keeps its owner where that is permitted (as root); failing that it
    // was most likely ours anyway.
    const int owner_kept = fchown(fd, st.st_uid, st.st_gid);
    static_cast<void>(owner_kept);
    if (fchmod(fd, st.st_mode & 07777) != 0) return write_failed(messages, fd, temp);
  }
  if (fsync(fd) != 0) return write_failed(messages, fd, temp);
  if (close(fd) != 0) return write_failed(messages, -1, temp);
  if (rename_temporary(temp, target) != 0) return write_failed(messages, -1, temp);
  sync_folder(folder);
  return 0;
}

void abandon_writes() {
  Temporaries& all = temporaries();
  all.lock.lock();  // never released: no write starts or finishes after this
  for (const std::string& name : all.names) unlink(name.c_str());
  all.names.clear();
}

}  // namespace cli
