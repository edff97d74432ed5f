// The exit-status scheme and the one exit path: every stop of the program ends
// here with the accumulated bit mask OR a low code. The exit hook exists only so that
// the in-process fuzz targets can get back from a stop; the tool never sets it.
#pragma once

namespace driver {

// Low codes (bits 0-3) name the reason of a stop.
constexpr int EXIT_BAD_HEADER = 1;
constexpr int EXIT_RSID_VIOLATION = 2;
constexpr int EXIT_MUS = 3;
constexpr int EXIT_BASIC = 4;
constexpr int EXIT_PSID_SPECIFIC = 5;
constexpr int EXIT_BAD_OPTION = 6;
constexpr int EXIT_FILE = 7;
constexpr int EXIT_NO_SOLUTION = 8;
constexpr int EXIT_ZP_FULL = 9;
constexpr int EXIT_VERIFY = 10;
constexpr int EXIT_NO_PLAY = 11;
constexpr int EXIT_RANGE = 12;
constexpr int EXIT_CYCLES = 13;
constexpr int EXIT_INTERNAL = 14;  // the load address's high byte would have to stay
constexpr int EXIT_MEMORY = 15;    // the analysis passed its memory ceiling
// Bits OR-ed in while the tool runs.
constexpr int EXIT_INCOMPLETE = 16;
constexpr int EXIT_OOB_WRITES = 32;
constexpr int EXIT_MISMATCHES = 64;

inline int exit_status = 0;

// Called by end_process with the status just before the process would end; a hook
// that returns lets the process end as usual. Set only by the fuzz targets, which
// jump back to their entry from it.
inline void (*exit_hook)(int status) = nullptr;

// Prints "Fatal Error: ", the formatted message and a line break, then ends the
// process with end_status.
[[noreturn]] void fatal_error(int end_status, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Ends the process with `status` after flushing standard output; for the few
// reports that stop without the "Fatal Error: " prefix.
[[noreturn]] void end_process(int status);

// "Error reading NAME" / "Error creating NAME", without a line break, then ends the
// process with end_status (EXIT_FILE, OR-ed with exit_status where bits may be set).
[[noreturn]] void file_error(int end_status, const char* action, const char* name);

// A broken internal invariant: names the condition and aborts.
[[noreturn]] void assertion_failed(const char* condition, const char* file, int line);

}  // namespace driver

#define TM_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::driver::assertion_failed(#cond, __FILE__, __LINE__))
