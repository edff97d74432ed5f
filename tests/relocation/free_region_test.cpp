// The free-region computation over machine B's maps: fixed pages, the relocated data,
// touched pages, ties between equal runs and the full memory. Each case has a session of
// its own holding a tune of $1000 bytes at $1000.
#include "relocation/free_region.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "relocation/session_helpers.h"
#include "support/psid.h"

namespace {

class FreeRegionTest : public ::testing::Test {
 protected:
  void SetUp() override { use_tune(2, 0x1000); }
  // A fresh session for a tune of `size` bytes at $1000 with header version `version`.
  void use_tune(uint16_t version, int size) {
    testsupport::PsidFields fields;
    fields.version = version;
    const auto file = testsupport::make_psid(fields, std::vector<uint8_t>(static_cast<size_t>(size)));
    session = relocation_test::parsed_session(relocation_test::quick_settings(), file);
    session->relocated->fill(0x5a);
  }
  // Touches one address in each page from `first` to `last`.
  void touch_pages(int first, int last) {
    for (int p = first; p <= last; ++p)
      session->b().read_map[static_cast<size_t>(p * 256 + 0x80)] = 1;
  }
  // What storing the region at `verbosity` prints.
  std::string store(uint16_t delta, int verbosity = 0) {
    relocation::store_free_region(session->session.report, verbosity, *session->relocated, session->tune.info,
                                  delta, session->b());
    return session->report();
  }
  uint8_t out(int at) const { return (*session->relocated)[static_cast<size_t>(at)]; }

  std::unique_ptr<relocation_test::Steps> session;
};

TEST_F(FreeRegionTest, DataAt1000LeavesThe2000To9fffRun) {
  EXPECT_EQ(store(0, 1), "Largest unused region:     $2000-$9fff\n");
  EXPECT_EQ(out(0x78), 0x20);
  EXPECT_EQ(out(0x79), 0x80);
}

TEST_F(FreeRegionTest, UsesTheRelocatedDataPages) {
  // $1000-$10ff moved by $7000 sits at $8000: $0400-$7fff is the longest run.
  use_tune(2, 0x100);
  EXPECT_EQ(store(0x7000), "");  // verbosity 0: bytes only
  EXPECT_EQ(out(0x78), 0x04);
  EXPECT_EQ(out(0x79), 0x7c);
}

TEST_F(FreeRegionTest, OneWriteOrFetchMarksAWholePage) {
  session->b().written_map[0x5000] = 1;
  session->b().read_map[0x20ff] = 1;
  store(0);
  // Runs: $04-$0f, $21-$4f (47 pages), $51-$9f (79 pages), $c0-$cf.
  EXPECT_EQ(out(0x78), 0x51);
  EXPECT_EQ(out(0x79), 0x4f);
}

TEST_F(FreeRegionTest, EqualRunsGiveTheLowerOne) {
  touch_pages(0x20, 0x3f);
  touch_pages(0x50, 0x9f);  // leaves $40-$4f and $c0-$cf, 16 pages each
  EXPECT_EQ(store(0, 1), "Largest unused region:     $4000-$4fff\n");
  EXPECT_EQ(out(0x78), 0x40);
  EXPECT_EQ(out(0x79), 0x10);
}

TEST_F(FreeRegionTest, NoFreePage) {
  touch_pages(0x04, 0x0f);
  touch_pages(0x20, 0x9f);
  touch_pages(0xc0, 0xcf);
  EXPECT_EQ(store(0, 1), "No space left for replay routine!\n");
  EXPECT_EQ(out(0x78), 0xff);
  EXPECT_EQ(out(0x79), 0x00);
}

TEST_F(FreeRegionTest, VersionOneIsLeftAlone) {
  use_tune(1, 0x1000);
  EXPECT_EQ(store(0, 1), "");
  EXPECT_EQ(out(0x78), 0x5a);
  EXPECT_EQ(out(0x79), 0x5a);
}

}  // namespace
