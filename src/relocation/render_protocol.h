// What passes between the library and its render helper, the program `tunemover-render`
// that plays tunes in libsidplayfp for the player check.
//
// The player's mixer dithers every sample with the C library's rand(), one sequence per
// process. So that renders of one program are equal sample for sample wherever they are
// asked for, each render plays alone in a process of its own that starts the sequence
// afresh: the helper, started once per process that uses the library, prepares the
// player's tables and then forks one child per render, which plays and exits. Nothing
// of the calling program's own rand() is touched.
//
// Control socket (SOCK_SEQPACKET): the helper first sends HELLO; every request after
// that is one message, a Request followed by the file's bytes, carrying one end of a
// stream socket (SCM_RIGHTS) on which the render's child answers with blocks:
//   int32 n > 0: n native-endian int16 samples follow;
//   int32 0: the player stopped (the tune ran into an illegal instruction, say);
//   int32 n < 0: -n bytes of the player's error text follow, and nothing else.
// The child plays no further than the request's `samples` and then waits on the same
// socket for a larger limit (a uint64 of samples from the render's start); the library
// closing its end ends the child. So a render never plays ahead of what is compared,
// and one kept for later costs nothing while it waits. A stream that breaks off
// without one of the last two blocks is a render that broke.
#pragma once

#include <cstddef>
#include <cstdint>

namespace relocation::render {

inline constexpr char HELLO[] = "tunemover-render 2";

enum class Engine : uint32_t {
  fast = 0,   // reSID, fast sampling, no filter, 8 kHz mono
  exact = 1,  // reSIDfp, 44.1 kHz mono: the command-line player's own render
};

struct Request {
  uint32_t song;     // 0-based
  Engine engine;
  uint64_t samples;  // samples to make before waiting for a larger limit
  uint32_t size;     // bytes of the file that follow
};

// A PSID or RSID file is at most 64 kB of data behind its header.
inline constexpr std::size_t MAX_FILE = 0x7c + 2 + 0x10000;

// Samples the helper writes per block.
inline constexpr int32_t BLOCK = 2048;

}  // namespace relocation::render
