// A program with namespaces of its own named like the library's inside (`base`, `emu`),
// with functions whose names and signatures are the library's: it links the installed
// libtunemover.a, whose inside is hidden, and relocates a tune with it. Built and run by
// tests/install_test.sh.
#include <tunemover/tunemover.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace base {
struct Reporter {
  int lines = 0;
  void print(const char* format, ...);
};
void Reporter::print(const char*, ...) { ++lines; }
[[noreturn]] void assertion_failed(const char* condition, const char*, int) {
  std::fprintf(stderr, "own assertion: %s\n", condition);
  throw 0;
}
}  // namespace base

namespace emu {
struct Machine {
  uint8_t contents[4] = {};
};
void machine_load(Machine& machine, const uint8_t* bytes, uint16_t, uint16_t n) {
  for (uint16_t i = 0; i < n && i < 4; ++i) machine.contents[i] = bytes[i];
}
}  // namespace emu

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  base::Reporter own;
  own.print("%d", 1);
  emu::Machine machine;
  emu::machine_load(machine, bytes.data(), 0, 4);
  tunemover::Options options;
  options.page = 0xc0;
  options.player_check = 0;
  const tunemover::Result result = tunemover::relocate(bytes, options);
  std::printf("status %d, %zu records, own lines %d, own machine %.4s\n", result.status, result.diagnostics.size(),
              own.lines, reinterpret_cast<const char*>(machine.contents));
  return result.status == 0 && !result.output.empty() && own.lines == 1 && machine.contents[0] == 'P' ? 0 : 1;
}
