// The render helper's process, shared by every relocation of the process, and the
// streams of samples its children send back.
#include "relocation/render_client.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace relocation::render {

namespace {

// Where the helper is looked for, in this order: $TUNEMOVER_RENDER_HELPER, then the
// build's paths (the build tree's, then the installed one).
#ifndef TUNEMOVER_RENDER_HELPER_PATHS
#define TUNEMOVER_RENDER_HELPER_PATHS ""
#endif

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The helper process. Requests from any thread go through one socket, one message each.
class Helper {
 public:
  Helper() = default;
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;
  // At the process's end: the helper ends once its socket closes, after its children,
  // and is waited for, so that the CPU time of the renders counts as the program's.
  ~Helper() { stop(); }

  // Sends one request with `out` for the answer; returns what went wrong, or nothing.
  std::string send_request(const Request& request, std::span<const uint8_t> file, int out) {
    const std::lock_guard<std::mutex> guard(lock_);
    std::string why;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (socket_ < 0 && !(why = start()).empty()) return why;
      if (send_one(request, file, out)) return {};
      why = errno_text("the render helper is gone");
      stop();  // it died: a new one is started once
    }
    return why;
  }

 private:
  bool send_one(const Request& request, std::span<const uint8_t> file, int out) {
    iovec io[2] = {{const_cast<Request*>(&request), sizeof request},
                   {const_cast<uint8_t*>(file.data()), file.size()}};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = io;
    header.msg_iovlen = 2;
    header.msg_control = space;
    header.msg_controllen = sizeof space;
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &out, sizeof out);
    ssize_t sent;
    do sent = sendmsg(socket_, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof request + file.size());
  }

  std::string start() {
    std::string candidates;
    if (const char* own = std::getenv("TUNEMOVER_RENDER_HELPER"); own != nullptr && *own != '\0')
      candidates = std::string(own) + ":";
    candidates += TUNEMOVER_RENDER_HELPER_PATHS;
    std::string why = "no render helper (tunemover-render) installed";
    size_t from = 0;
    while (from <= candidates.size()) {
      const size_t to = std::min(candidates.find(':', from), candidates.size());
      const std::string path = candidates.substr(from, to - from);
      from = to + 1;
      if (path.empty() || access(path.c_str(), X_OK) != 0) continue;
      why = start_at(path);
      if (why.empty()) return {};
    }
    return why;
  }

  // Spawns the helper at `path` and waits for its greeting.
  std::string start_at(const std::string& path) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return errno_text("socketpair");
    // The helper's end becomes its descriptor 3 (dup2 clears close-on-exec there); one
    // that already is 3 is moved first, since dup2 onto itself would leave the flag.
    if (pair[1] == 3) {
      const int moved = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
      close(pair[1]);
      pair[1] = moved;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 3);
    // Nothing of the program's standard input and output (a pipe it writes its report
    // to, say) is held by the helper; its errors still go where the program's go.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGCHLD);  // the helper waits for its children itself
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char fd_arg[] = "3";
    char* argv[] = {const_cast<char*>(path.c_str()), fd_arg, nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pair[1]);
    if (spawned != 0) {
      close(pair[0]);
      errno = spawned;
      return errno_text(path.c_str());
    }
    socket_ = pair[0];
    pid_ = pid;
    char hello[64] = {};
    pollfd ready{socket_, POLLIN, 0};
    ssize_t got = -1;
    if (poll(&ready, 1, 20000) == 1) got = recv(socket_, hello, sizeof hello, 0);
    if (got == static_cast<ssize_t>(sizeof HELLO - 1) && std::memcmp(hello, HELLO, sizeof HELLO - 1) == 0) return {};
    stop();
    return path + " is not this version's render helper";
  }

  void stop() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    if (pid_ > 0) {
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  std::mutex lock_;
  int socket_ = -1;
  pid_t pid_ = -1;
};

Helper& helper() {
  static Helper render_helper;
  return render_helper;
}

}  // namespace

Stream::Stream(std::span<const uint8_t> file, int song, uint64_t samples, Engine engine) : limit_(samples) {
  if (file.size() > MAX_FILE) {
    fail("the file is too large for the player", false);
    return;
  }
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    fail(errno_text("socketpair"), true);
    return;
  }
  const Request request{static_cast<uint32_t>(song), engine, samples, static_cast<uint32_t>(file.size())};
  const std::string why = helper().send_request(request, file, ends[1]);
  close(ends[1]);  // the child holds the only other end now
  fd_ = ends[0];
  if (!why.empty()) fail(why, true);
}

void Stream::extend(uint64_t samples) {
  if (ended_ || samples <= limit_) return;
  limit_ = samples;
  ssize_t sent;
  do sent = send(fd_, &samples, sizeof samples, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  // A child that is gone shows as the stream breaking off on the next read.
}

Stream::~Stream() {
  if (fd_ >= 0) close(fd_);
}

void Stream::fail(std::string why, bool broken) {
  error_ = std::move(why);
  broken_ = broken;
  ended_ = true;
}

bool Stream::read_exact(void* data, size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    const ssize_t got = ::read(fd_, p, n);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

void Stream::read(std::vector<int16_t>& out, long count) {
  count = static_cast<long>(std::min<uint64_t>(static_cast<uint64_t>(std::max(count, 0L)), limit_ - read_));
  while (count > 0 && !ended_) {
    if (block_left_ == 0) {
      int32_t n = 0;
      if (!read_exact(&n, sizeof n)) return fail("the render helper stopped", true);
      if (n == 0) {
        ended_ = true;
        return;
      }
      if (n < -4096 || n > BLOCK) return fail("the render helper sent garbage", true);
      if (n < 0) {
        std::string text(static_cast<size_t>(-n), '\0');
        if (!read_exact(text.data(), text.size())) return fail("the render helper stopped", true);
        return fail(std::move(text), false);
      }
      block_left_ = n;
    }
    const long take = std::min<long>(block_left_, count);
    const size_t old = out.size();
    out.resize(old + static_cast<size_t>(take));
    if (!read_exact(out.data() + old, static_cast<size_t>(take) * sizeof(int16_t))) {
      out.resize(old);
      return fail("the render helper stopped", true);
    }
    block_left_ -= static_cast<int32_t>(take);
    read_ += static_cast<uint64_t>(take);
    count -= take;
  }
}

}  // namespace relocation::render
