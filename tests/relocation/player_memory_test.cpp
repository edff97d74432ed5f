// Memory at init as the C64 player leaves it: the power-up pattern of RAM around the
// loaded tune and the loader's pointers, in every machine a tune is loaded into.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "relocation/invoke.h"
#include "relocation/session_helpers.h"
#include "support/psid.h"

namespace {

TEST(PlayerMemory, PatternAroundTheTuneAndTheLoadersPointers) {
  testsupport::PsidFields fields;
  fields.load_address = 0x2ff8;  // 16 bytes: $2ff8-$3007, across a page
  auto session = relocation_test::parsed_session(relocation_test::quick_settings(),
                                                 testsupport::make_psid(fields, std::vector<uint8_t>(16, 0x60)));
  emu::Machine& m = session->a();
  relocation::load_plain(m, *session->tune.image, session->tune.info, 0x2ff8);
  const struct {
    uint16_t address;
    uint8_t value;
  } cells[] = {
      {0x0800, 0x00}, {0x0801, 0x00}, {0x0802, 0xff}, {0x0805, 0xff}, {0x0806, 0x00}, {0x0807, 0x00},
      {0x2ff7, 0x00}, {0x2ff8, 0x60}, {0x3007, 0x60}, {0x3008, 0x00}, {0x300a, 0xff},  // the tune's own
      {0x3fff, 0x00}, {0x4000, 0xff}, {0x4002, 0x00}, {0x7fff, 0xff},                   // inverted
      {0x8002, 0xff}, {0xbfff, 0x00}, {0xc000, 0xff}, {0xc003, 0x00}, {0xffff, 0xff},
      {0xd000, 0x00}, {0xd418, 0x00}, {0xdfff, 0x00},  // I/O
      {0xea31, 0x68}, {0xea86, 0x68},                  // the planted interrupt exit
      {0x0400, 0x00}, {0x07ff, 0x00},                  // below the pattern
      {0x2d, 0x08}, {0x2e, 0x30}, {0x2f, 0x08}, {0x30, 0x30}, {0x31, 0x08}, {0x32, 0x30},
      {0xae, 0x08}, {0xaf, 0x30}, {0xac, 0xf8}, {0xad, 0x2f}, {0x2c, 0x00}, {0xb0, 0x00},
  };
  for (const auto& cell : cells) EXPECT_EQ(m.contents[cell.address], cell.value) << std::hex << cell.address;
  for (int a = 0; a < 0x10000; ++a) {
    ASSERT_EQ(m.read_map[static_cast<size_t>(a)], 0) << a;
    ASSERT_EQ(m.written_map[static_cast<size_t>(a)], 0) << a;
  }
}

}  // namespace
