// The library's side of the render helper (relocation/render_protocol.h): one helper
// process for the whole process, started on the first render asked for, and a stream
// of samples per render.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "relocation/render_protocol.h"

namespace relocation::render {

// One render's samples as the helper's child makes them. Closing the stream (the
// destructor) stops the child.
class Stream {
 public:
  // Asks for the first `samples` of subtune `song` (0-based) of `file`. A helper that
  // can't be started or reached gives a stream that has failed with the reason.
  Stream(std::span<const uint8_t> file, int song, uint64_t samples, Engine engine);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Lets the render go on up to `samples` from its start (nothing when it was asked for
  // as many already).
  void extend(uint64_t samples);
  // Appends up to `count` samples to `out`, no further than the samples asked for; fewer
  // only at the render's end.
  void read(std::vector<int16_t>& out, long count);
  bool ended() const { return ended_; }
  // The player's refusal of the file, or why the render broke; empty while all is well.
  const std::string& error() const { return error_; }
  // True when the error is the helper's, not the player's.
  bool broken() const { return broken_; }

 private:
  void fail(std::string why, bool broken);
  bool read_exact(void* data, size_t n);

  int fd_ = -1;
  bool ended_ = false;
  bool broken_ = false;
  std::string error_;
  int32_t block_left_ = 0;  // samples of the current block not read yet
  uint64_t limit_ = 0;      // samples asked for
  uint64_t read_ = 0;       // samples read
};

}  // namespace relocation::render
