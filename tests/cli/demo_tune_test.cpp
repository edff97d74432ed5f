// The bundled example tune: its header, its listing kept in step with the binary, and
// the relocation that `make demo` performs.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/psid.h"

namespace {

const std::string kExamples = std::string(TUNEMOVER_SOURCE_DIR) + "/examples/";
constexpr size_t kHeader = 0x7c;

uint16_t word_at(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

TEST(DemoTune, HeaderDescribesTwoSubtunesAtPage10) {
  const auto sid = testsupport::read_file(kExamples + "demo.sid");
  ASSERT_GT(sid.size(), kHeader);
  EXPECT_EQ(std::string(sid.begin(), sid.begin() + 4), "PSID");
  EXPECT_EQ(word_at(sid, 0x04), 2);
  EXPECT_EQ(word_at(sid, 0x06), kHeader);
  EXPECT_EQ(word_at(sid, 0x08), 0x1000);
  EXPECT_EQ(word_at(sid, 0x0a), 0x1000);
  EXPECT_EQ(word_at(sid, 0x0c), 0x1003);
  EXPECT_EQ(word_at(sid, 0x0e), 2);
  EXPECT_EQ(word_at(sid, 0x10), 1);
  EXPECT_EQ(word_at(sid, 0x76), 0x0014);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sid[0x16])), "Demo Tune");
}

// Every "addr  bytes" line of the listing, continuation lines included, must match the
// program bytes of the PSID file, so neither can be committed stale.
TEST(DemoTune, ListingMatchesTheProgramBytes) {
  const auto sid = testsupport::read_file(kExamples + "demo.sid");
  std::ifstream lst(kExamples + "demo.lst");
  ASSERT_TRUE(lst.good());
  std::map<unsigned, uint8_t> listed;
  std::string line;
  while (std::getline(lst, line)) {
    if (line.size() < 6 || line.compare(4, 2, "  ") != 0 ||
        !std::isxdigit(static_cast<unsigned char>(line[0])))
      continue;
    unsigned address = std::stoul(line.substr(0, 4), nullptr, 16);
    for (size_t at = 6; at + 2 <= line.size() && at < 6 + 12; at += 3) {
      if (!std::isxdigit(static_cast<unsigned char>(line[at]))) break;
      listed[address++] = static_cast<uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16));
    }
  }
  ASSERT_EQ(listed.size(), sid.size() - kHeader);
  for (const auto& [address, byte] : listed) {
    ASSERT_GE(address, 0x1000u);
    ASSERT_LT(address - 0x1000, sid.size() - kHeader);
    EXPECT_EQ(byte, sid[kHeader + address - 0x1000]) << "at $" << std::hex << address;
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

}  // namespace
