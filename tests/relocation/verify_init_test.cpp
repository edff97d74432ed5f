// The relocated init routine must end the way the input's does: a copy loop whose end
// test compares with the page after the tune is not relocated, runs over the relocated
// code and ends in BRK, while the SID registers still agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "relocation/session_helpers.h"
#include "support/psid.h"

namespace {

using relocation_test::quick_settings;
using relocation_test::run_whole;
using testsupport::make_psid;
using testsupport::PsidFields;

std::vector<uint8_t> copy_loop_tune() {
  constexpr uint8_t code[] = {
      0xa2, 0x00,        // 1000 ldx #$00
      0xbd, 0x00, 0x11,  // 1002 lda $1100,x
      0x9d, 0x00, 0xc0,  // 1005 sta $c000,x
      0xe8,              // 1008 inx
      0xd0, 0xf7,        // 1009 bne $1002
      0xee, 0x04, 0x10,  // 100b inc $1004
      0xee, 0x07, 0x10,  // 100e inc $1007
      0xad, 0x04, 0x10,  // 1011 lda $1004
      0xc9, 0x12,        // 1014 cmp #$12   ; the page after the tune: never relocated
      0xd0, 0xea,        // 1016 bne $1002
      0x60,              // 1018 rts
      0x4c, 0x00, 0xc0,  // 1019 jmp $c000  ; play: the copied page
  };
  // 1100: lda #$0f / sta $d418 / rts
  constexpr uint8_t copied_page[] = {0xa9, 0x0f, 0x8d, 0x18, 0xd4, 0x60};
  std::vector<uint8_t> program(0x100 + sizeof copied_page, 0x00);
  std::copy(std::begin(code), std::end(code), program.begin());
  std::copy(std::begin(copied_page), std::end(copied_page), program.begin() + 0x100);
  return program;
}

TEST(VerifyInit, RelocatedInitThatBreaksFailsVerification) {
  PsidFields fields;
  fields.play_address = 0x1019;
  const std::vector<uint8_t> file = make_psid(fields, copy_loop_tune());
  base::Settings settings = quick_settings(5);
  settings.dest_page = 0x20;

  const auto run = run_whole(settings, file);
  EXPECT_EQ(run.status & 15, 10) << run.report;
  EXPECT_NE(run.report.find("Illegal opcode\nFatal Error: Verification failed\n"), std::string::npos)
      << run.report;
  EXPECT_TRUE(run.output.empty());

  settings.force = true;
  const auto forced = run_whole(settings, file);
  EXPECT_EQ(forced.status & 15, 0) << forced.report;
  EXPECT_EQ(forced.output.size(), file.size());
}

}  // namespace
