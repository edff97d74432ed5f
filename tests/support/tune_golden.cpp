// Golden-file comparison for the end-to-end tests.
#include "support/tune_golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "relocation/player_check.h"

namespace testsupport {

std::string golden_path(const std::string& name) {
  return std::string(TUNEMOVER_SOURCE_DIR) + "/tests/cli/golden/" + name + ".txt";
}

void expect_golden(const std::string& name, const std::string& actual) {
  const std::string path = golden_path(name);
  const char* update = std::getenv("TUNEMOVER_UPDATE_GOLDEN");
  // Only the value "1" rewrites. The new text is not compared with the old, so the test passes
  // whatever it printed.
  if (update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream file(path, std::ios::binary);
  // ASSERT_TRUE leaves only this function; the calling test goes on after it.
  ASSERT_TRUE(file.good()) << "missing golden file " << path << "; actual output:\n" << actual;
  std::string expected{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // A build without the C64 player prints no player check lines; the rest is the same.
  if (!relocation::player_check_available()) {
    std::istringstream lines(expected);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Player check of subtune ", 0) != 0) kept += line + "\n";
    // getline drops the breaks and the loop adds one to each kept line, even to a last line that
    // had none. Taking that one off again keeps "a\nb" from becoming "a\nb\n".
    if (!expected.empty() && expected.back() != '\n') kept.pop_back();
    expected = kept;
  }
  EXPECT_EQ(actual, expected) << "golden file " << path;
}

}  // namespace testsupport
