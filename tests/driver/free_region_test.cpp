// The free-region computation over machine B's maps: fixed pages, the relocated data,
// touched pages, ties between equal runs and the full memory.
#include "driver/free_region.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/settings.h"
#include "emulator/machine.h"
#include "support/capture.h"

namespace {

class FreeRegionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu::machine_b.read_map.fill(0);
    emu::machine_b.written_map.fill(0);
    info = {};
    info.sid_version = 2;
    info.load_address = 0x1000;
    info.progsize = 0x1000;
    out.fill(0x5a);
  }
  void TearDown() override { driver::verbosity = 0; }
  // Touches one address in each page from `first` to `last`.
  static void touch_pages(int first, int last) {
    for (int p = first; p <= last; ++p)
      emu::machine_b.read_map[static_cast<size_t>(p * 256 + 0x80)] = 1;
  }
  std::string store(uint16_t delta) {
    return testsupport::capture_stdout(
        [&] { driver::store_free_region(out, info, delta, emu::machine_b); });
  }
  driver::SidInfo info{};
  std::array<uint8_t, driver::IMAGE_SIZE> out{};
};

TEST_F(FreeRegionTest, DataAt1000LeavesThe2000To9fffRun) {
  driver::verbosity = 1;
  EXPECT_EQ(store(0), "Largest unused region:     $2000-$9fff\n");
  EXPECT_EQ(out[0x78], 0x20);
  EXPECT_EQ(out[0x79], 0x80);
}

TEST_F(FreeRegionTest, UsesTheRelocatedDataPages) {
  // $1000-$10ff moved by $7000 sits at $8000: $0400-$7fff is the longest run.
  info.progsize = 0x100;
  EXPECT_EQ(store(0x7000), "");  // verbosity 0: bytes only
  EXPECT_EQ(out[0x78], 0x04);
  EXPECT_EQ(out[0x79], 0x7c);
}

TEST_F(FreeRegionTest, OneWriteOrFetchMarksAWholePage) {
  emu::machine_b.written_map[0x5000] = 1;
  emu::machine_b.read_map[0x20ff] = 1;
  store(0);
  // Runs: $04-$0f, $21-$4f (47 pages), $51-$9f (79 pages), $c0-$cf.
  EXPECT_EQ(out[0x78], 0x51);
  EXPECT_EQ(out[0x79], 0x4f);
}

TEST_F(FreeRegionTest, EqualRunsGiveTheLowerOne) {
  touch_pages(0x20, 0x3f);
  touch_pages(0x50, 0x9f);  // leaves $40-$4f and $c0-$cf, 16 pages each
  driver::verbosity = 1;
  EXPECT_EQ(store(0), "Largest unused region:     $4000-$4fff\n");
  EXPECT_EQ(out[0x78], 0x40);
  EXPECT_EQ(out[0x79], 0x10);
}

TEST_F(FreeRegionTest, NoFreePage) {
  touch_pages(0x04, 0x0f);
  touch_pages(0x20, 0x9f);
  touch_pages(0xc0, 0xcf);
  driver::verbosity = 1;
  EXPECT_EQ(store(0), "No space left for replay routine!\n");
  EXPECT_EQ(out[0x78], 0xff);
  EXPECT_EQ(out[0x79], 0x00);
}

TEST_F(FreeRegionTest, VersionOneIsLeftAlone) {
  info.sid_version = 1;
  driver::verbosity = 1;
  EXPECT_EQ(store(0), "");
  EXPECT_EQ(out[0x78], 0x5a);
  EXPECT_EQ(out[0x79], 0x5a);
}

}  // namespace
