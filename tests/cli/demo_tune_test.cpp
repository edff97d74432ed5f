// The bundled example tune: its header, its listing kept in step with the binary, and
// the relocation that `make demo` performs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "relocation/player_check.h"
#include "support/psid.h"

namespace {

// Absolute root from a compile-time macro, so the files are found whatever folder the tests run
// in.
const std::string kSource = std::string(TUNEMOVER_SOURCE_DIR) + "/";
const std::string kExamples = kSource + "examples/";
// Length of the PSID header, so the byte for address A is at kHeader + A - $1000: $1045 is at $7c
// + $45 = $c1.
constexpr size_t kHeader = 0x7c;

// Header words are big-endian: bytes $10 $03 give $1003. There is no bounds check, so the caller
// must make sure that at + 1 is inside the file.
uint16_t word_at(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

TEST(DemoTune, HeaderDescribesTwoSubtunesAtPage10) {
  const auto sid = testsupport::read_file(kExamples + "demo.sid");
  ASSERT_GT(sid.size(), kHeader);
  EXPECT_EQ(std::string(sid.begin(), sid.begin() + 4), "PSID");
  EXPECT_EQ(word_at(sid, 0x04), 2);
  EXPECT_EQ(word_at(sid, 0x06), kHeader);
  // A load address other than 0 means none is embedded before the program, so its first byte
  // follows the header directly.
  EXPECT_EQ(word_at(sid, 0x08), 0x1000);
  EXPECT_EQ(word_at(sid, 0x0a), 0x1000);
  EXPECT_EQ(word_at(sid, 0x0c), 0x1003);
  EXPECT_EQ(word_at(sid, 0x0e), 2);
  EXPECT_EQ(word_at(sid, 0x10), 1);
  EXPECT_EQ(word_at(sid, 0x76), 0x0014);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sid[0x16])), "Demo Tune");
}

// The listing (64tass's: file offset, address, bytes and source, split by tabs) must
// give every byte of the PSID file, header included, so neither can be committed stale.
TEST(DemoTune, ListingMatchesTheFileBytes) {
  const auto sid = testsupport::read_file(kExamples + "demo.sid");
  std::ifstream lst(kExamples + "demo.lst");
  ASSERT_TRUE(lst.good());
  std::map<size_t, uint8_t> listed;
  std::string line;
  while (std::getline(lst, line)) {
    if (line.size() < 5 || (line[0] != '.' && line[0] != '>')) continue;
    // Starting with one empty field keeps back() valid, and a run of tabs yields empty fields, so
    // the bytes stay in column 2.
    std::vector<std::string> fields(1);
    for (const char c : line) {
      if (c == '\t')
        fields.emplace_back();
      else
        fields.back() += c;
    }
    if (fields.size() < 3) continue;
    size_t offset = std::stoul(fields[0].substr(1), nullptr, 16);
    const std::string& hex = fields[2];
    // Each byte is two digits and a separator: "a9 00 85" has 8 characters and is read at 0, 3 and
    // 6. An empty column adds nothing.
    for (size_t at = 0; at + 2 <= hex.size(); at += 3)
      listed[offset++] = static_cast<uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16));
  }
  // Equal counts, with each listed offset below the file size, leave no room for a gap: the map's
  // keys are unique.
  ASSERT_EQ(listed.size(), sid.size());
  for (const auto& [offset, byte] : listed) {
    ASSERT_LT(offset, sid.size());
    EXPECT_EQ(byte, sid[offset]) << "at offset $" << std::hex << offset;
  }
}

TEST(DemoTune, RelocatesToPage40WithThePointerInF0) {
  const std::string out = testsupport::scratch_dir() + "/demo-out.sid";
  const auto run = testsupport::run_tool({"-p", "40", "-z", "f0-ff", kExamples + "demo.sid", out});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Relocation successful."), std::string::npos) << run.out;
  const auto in = testsupport::read_file(kExamples + "demo.sid");
  const auto moved = testsupport::read_file(out);
  ASSERT_EQ(moved.size(), in.size());
  EXPECT_EQ(word_at(moved, 0x08), 0x4000);
  EXPECT_EQ(word_at(moved, 0x0c), 0x4003);
  // jmp init at $1000, and the pointer written by "sta ptr" at $1045.
  EXPECT_EQ(moved[kHeader + 2], 0x40);
  EXPECT_EQ(moved[kHeader + 0x45], 0x85);
  EXPECT_EQ(moved[kHeader + 0x46], 0xf0);
}

// A file that can't be opened gives no lines, which the callers' searches then report as a missing
// entry.
std::vector<std::string> lines_of_file(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The README's sample report is what the tool prints for the command line of `make demo`,
// which the sample's first line shows.
TEST(DemoTune, ReadmeExampleReportIsWhatMakeDemoPrints) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player, whose lines the sample has";
  const std::vector<std::string> makefile = lines_of_file(kSource + "Makefile");
  // The whole line must match, so the target is found only while it is written without
  // prerequisites.
  const auto demo = std::find(makefile.begin(), makefile.end(), "demo:");
  ASSERT_NE(demo, makefile.end());
  const auto command = std::find_if(demo, makefile.end(), [](const std::string& line) {
    return line.rfind("\t./$(BUILD)/tunemover ", 0) == 0;
  });
  ASSERT_NE(command, makefile.end());
  std::vector<std::string> args = words_of(command->substr(std::string("\t./$(BUILD)/tunemover ").size()));

  const std::vector<std::string> readme = lines_of_file(kSource + "README.md");
  const auto section = std::find(readme.begin(), readme.end(), "## Example report");
  ASSERT_NE(section, readme.end());
  const auto open = std::find(section, readme.end(), "```");
  ASSERT_NE(open, readme.end());
  const auto close = std::find(open + 1, readme.end(), "```");
  ASSERT_NE(close, readme.end());
  // At least two lines must lie between the fences: the command, read as open[1], and one line of
  // report.
  ASSERT_GT(close - open, 2);
  std::string shown = "$ ./build/tunemover";
  // "$(BUILD)/" is 9 characters long, so "$(BUILD)/x.sid" is shown as "build/x.sid".
  for (const std::string& arg : args) shown += " " + (arg.rfind("$(BUILD)/", 0) == 0 ? "build/" + arg.substr(9) : arg);
  EXPECT_EQ(open[1], shown) << "the sample's command line is the Makefile's";
  const std::vector<std::string> sample(open + 2, close);

  ASSERT_GE(args.size(), 2u);
  // The last two arguments are the input and the output. They are replaced only after the shown
  // command was compared, and the report must not name either path, or it would differ from the
  // sample.
  args[args.size() - 2] = kSource + args[args.size() - 2];
  args.back() = testsupport::scratch_dir() + "/demo-relocated.sid";
  const testsupport::ToolRun run = testsupport::run_tool(args);
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> printed;
  std::istringstream out(run.out);
  // Splitting into lines makes a mismatch readable, but a missing final line break goes unnoticed.
  for (std::string line; std::getline(out, line);) printed.push_back(line);
  EXPECT_EQ(printed, sample) << run.out;
}

}  // namespace
