// tunemover-render: the player check's render helper (see relocation/render_protocol.h).
// Started by the library with its control socket as argument 1; prepares the player's
// tables once, then forks a child per request that plays the tune into the request's
// pipe and exits. The helper itself stays single-threaded, so forking is safe, and it
// ends once the library closes the socket, after its children.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/SidTune.h>
#include <sidplayfp/sidplayfp.h>

#include "c64/kernal_rom.h"
#include "relocation/render_protocol.h"
#include "render/player_setup.h"

namespace {

using relocation::render::Engine;
using player_setup::make_builder;
using player_setup::nothing_tune;

bool write_all(int fd, const void* data, size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t done = write(fd, p, n);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

void write_error(int fd, const std::string& text) {
  const auto n = static_cast<int32_t>(text.size());
  const int32_t header = -n;
  if (write_all(fd, &header, sizeof header)) write_all(fd, text.data(), text.size());
}

// The SID emulations fill tables shared by all their chips when the first chip of a
// model is made and set up (a quarter of a second and more): done here once, so every
// child finds them filled.
void prepare(Engine engine) {
  const std::unique_ptr<sidbuilder> builder = make_builder(engine);
  builder->create(1);
  const std::vector<uint8_t> data = nothing_tune();
  SidTune tune(data.data(), static_cast<uint_least32_t>(data.size()));
  sidplayfp player;
  SidConfig config;
  config.sidEmulation = builder.get();
  config.forceSidModel = true;
  for (const SidConfig::sid_model_t model : {SidConfig::MOS6581, SidConfig::MOS8580}) {
    config.defaultSidModel = model;
    player.config(config);
    player.load(&tune);
  }
}

// Waits for the library to raise the render's limit past `made`; false once it closes
// its end (or sends nothing that makes sense), which ends the render.
bool wait_for_more(int socket, uint64_t made, uint64_t& limit) {
  for (;;) {
    uint64_t asked = 0;
    size_t got = 0;
    while (got < sizeof asked) {
      const ssize_t n = recv(socket, reinterpret_cast<char*>(&asked) + got, sizeof asked - got, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      got += static_cast<size_t>(n);
    }
    if (asked > made) {
      limit = asked;
      return true;
    }
  }
}

// One render, in a child: the tune's subtune played into `out`, up to the limit the
// library sets.
void render(const relocation::render::Request& request, const uint8_t* file, int out) {
  srand(1);  // the sequence a fresh process starts with
  const bool exact = request.engine == Engine::exact;
  const std::unique_ptr<sidbuilder> builder = make_builder(request.engine);
  builder->create(3);  // as many chips as a header may ask for
  if (!exact) builder->filter(false);
  SidTune tune(file, request.size);
  if (!tune.getStatus()) return write_error(out, tune.statusString());
  if (!builder->getStatus()) return write_error(out, builder->error());
  sidplayfp player;
  const SidConfig config = player_setup::player_config(request.engine, builder.get());
  tune.selectSong(request.song + 1);
  // Tunes that leave their interrupts through the KERNAL need its entry points there.
  player.setRoms(c64::kernal_rom().data(), nullptr, nullptr);
  if (!player.config(config) || !player.load(&tune)) return write_error(out, player.error());
  std::vector<int16_t> block(static_cast<size_t>(relocation::render::BLOCK) + 2);
  uint64_t made = 0;
  uint64_t limit = request.samples;
  for (;;) {
    if (made == limit && !wait_for_more(out, made, limit)) return;
    const auto want = static_cast<uint_least32_t>(std::min<uint64_t>(limit - made, relocation::render::BLOCK));
    const auto played = static_cast<int32_t>(player.play(block.data() + 2, want));
    // A tune that runs into an illegal instruction stops the player, which then says it
    // made every sample asked for without writing them: the render ends where that call
    // began.
    if (!player.isPlaying() || played <= 0) break;
    std::memcpy(block.data(), &played, sizeof played);
    if (!write_all(out, block.data(), sizeof played + static_cast<size_t>(played) * sizeof(int16_t))) return;
    made += static_cast<uint64_t>(played);
  }
  const int32_t end = 0;
  write_all(out, &end, sizeof end);
}

void reap(int options) {
  while (waitpid(-1, nullptr, options) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const int control = std::atoi(argv[1]);
  std::signal(SIGPIPE, SIG_IGN);  // a reader that closed its pipe: the write fails
  if (send(control, relocation::render::HELLO, sizeof relocation::render::HELLO - 1, 0) < 0) return 1;
  prepare(Engine::fast);
  bool exact_ready = false;
  std::vector<uint8_t> message(sizeof(relocation::render::Request) + relocation::render::MAX_FILE);
  for (;;) {
    iovec io{message.data(), message.size()};
    alignas(cmsghdr) char space[CMSG_SPACE(sizeof(int))];
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = space;
    header.msg_controllen = sizeof space;
    const ssize_t got = recvmsg(control, &header, MSG_CMSG_CLOEXEC);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the library is done
    int out = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&out, CMSG_DATA(c), sizeof out);
    if (out < 0) continue;
    relocation::render::Request request{};
    std::memcpy(&request, message.data(), std::min(sizeof request, static_cast<size_t>(got)));
    if (static_cast<size_t>(got) < sizeof request || (header.msg_flags & MSG_TRUNC) ||
        request.size != static_cast<size_t>(got) - sizeof request) {
      write_error(out, "malformed render request");
      close(out);
      continue;
    }
    if (request.engine == Engine::exact && !exact_ready) {
      prepare(Engine::exact);
      exact_ready = true;
    }
    reap(WNOHANG);
    const pid_t child = fork();
    if (child == 0) {
      close(control);
      render(request, message.data() + sizeof request, out);
      _exit(0);
    }
    if (child < 0) write_error(out, std::string("no process for the render: ") + std::strerror(errno));
    close(out);
  }
  reap(0);
  return 0;
}
