// Runs 64tass on a fixture's source in a scratch folder and reads back the binary and
// the label list.
#include "support/assemble.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/psid.h"

namespace testsupport {

std::optional<Assembled> assemble(const std::string& source) {
  const std::string tass = TUNEMOVER_TASS;
  if (tass.empty() || tass.find("NOTFOUND") != std::string::npos) return std::nullopt;
  const std::string dir = scratch_dir();
  std::ofstream(dir + "/fixture.asm") << source;
  const ToolRun run = run_program(tass, {"-q", "-Wall", "-Werror", "-o", dir + "/fixture.prg", "-l",
                                         dir + "/fixture.labels", dir + "/fixture.asm"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  if (run.status != 0) return Assembled{};
  // The default output format starts with the load address.
  std::vector<uint8_t> prg = read_file(dir + "/fixture.prg");
  EXPECT_GE(prg.size(), 2u);
  if (prg.size() < 2) return Assembled{};
  Assembled out{static_cast<uint16_t>(prg[0] | prg[1] << 8), std::vector<uint8_t>(prg.begin() + 2, prg.end()), {}};
  std::ifstream labels(dir + "/fixture.labels");
  for (std::string line; std::getline(labels, line);) {
    std::istringstream fields(line);
    std::string name, equals, value;
    if (fields >> name >> equals >> value && equals == "=" && value.size() > 1 && value[0] == '$')
      out.labels[name] = static_cast<uint16_t>(std::stoul(value.substr(1), nullptr, 16));
  }
  return out;
}

}  // namespace testsupport
