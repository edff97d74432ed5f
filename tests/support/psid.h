// Test helpers: PSID images built byte by byte, files in a scratch folder, and runs of
// the built binary with their stdout, stderr and status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct PsidFields {
  char magic = 'P';
  uint16_t version = 2;
  uint16_t data_offset = 0;  // 0: $76 for version 1, $7c for version 2
  uint16_t load_address = 0x1000;  // header field; 0 embeds `embedded_load`
  uint16_t embedded_load = 0x1000;
  uint16_t init_address = 0x1000;
  uint16_t play_address = 0x1003;
  uint16_t songs = 1;
  uint16_t start_song = 1;
  uint16_t flags = 0x0014;  // PAL, 6581
  uint8_t second_sid = 0;   // header bytes $7a and $7b (versions 3 and 4)
  uint8_t third_sid = 0;
  std::string name = "Test Tune";
  std::string author = "Tester";
  std::string released = "2026 Test";
};

// Header followed by `program` (with the embedded load address in front of it when
// the header's load address is 0).
std::vector<uint8_t> make_psid(const PsidFields& fields, const std::vector<uint8_t>& program);

// A fresh folder under the build tree's temporary directory, one per test.
std::string scratch_dir();
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
// Writes `bytes` to dir/name and returns the path.
std::string write_in(const std::string& dir, const std::string& name,
                     const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_file(const std::string& path);
bool file_exists(const std::string& path);

struct ToolRun {
  int status;  // exit status (0-255), or 256 + signal
  std::string out;
  std::string err;
};
// Runs the built tunemover with `args` (no shell involved).
ToolRun run_tool(const std::vector<std::string>& args);
// Runs `program` with `args`; with `stdout_to` its standard output goes to that file
// (e.g. /dev/full) instead of `out`.
ToolRun run_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& stdout_to = "");
// The text up to its first line break (the break not included).
std::string first_line(const std::string& text);
// The last line that holds anything (the two failure verdicts are followed by an empty
// line).
std::string last_line(const std::string& text);
// The names in folder `dir`, sorted.
std::vector<std::string> folder_entries(const std::string& dir);

// Folder of third-party material ("" when absent); tests that need it skip, or fail in
// a build configured with TUNEMOVER_REQUIRE_SHARED=ON.
std::string shared_dir();
bool shared_required();

}  // namespace testsupport

// In a test that needs third-party material: unless `present`, skips it (or fails it
// where that material is required), saying what is missing.
#define TM_NEED_SHARED(present, what)                                               \
  do {                                                                              \
    if (!(present)) {                                                               \
      if (::testsupport::shared_required()) GTEST_FAIL() << "missing: " << what;    \
      GTEST_SKIP() << "missing: " << what;                                          \
    }                                                                               \
  } while (0)
