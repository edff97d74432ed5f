// Subtunes verified on threads: the report, the status and the output bytes are those of
// one thread, whether the subtunes pass, count mismatches, stop the relocation or go on
// forced past wrong registers.
#include <gtest/gtest.h>

#include <vector>

#include "base/settings.h"
#include "relocation/session_helpers.h"
#include "support/psid.h"

namespace {

using relocation_test::quick_settings;
using relocation_test::run_whole;
using testsupport::make_psid;
using testsupport::PsidFields;
using Bytes = std::vector<uint8_t>;

// Subtune n writes into SID register n a byte of its own code that the relocation
// changes: subtunes 1-4 count bad pitches and pulse widths, later ones write a wrong
// register.
Bytes register_per_subtune(uint16_t songs) {
  const Bytes code = {
      0x4c, 0x06, 0x10,  // 1000  JMP init
      0x4c, 0x0b, 0x10,  // 1003  JMP play
      0x85, 0xfe,        // 1006  init: STA $fe
      0x60,              // 1008  RTS
      0xea, 0xea,        // 1009  NOP, NOP
      0xa6, 0xfe,        // 100b  play: LDX $fe
      0xad, 0x05, 0x10,  // 100d  LDA $1005 (the page of the play jump: relocated)
      0x9d, 0x00, 0xd4,  // 1010  STA $d400,X
      0x60,              // 1013  RTS
  };
  PsidFields fields;
  fields.songs = songs;
  return make_psid(fields, code);
}

struct ThreadCase {
  const char* label;
  uint16_t songs;
  bool force;
  int tolerance;
};

TEST(VerifyThreads, ReportStatusAndOutputAreThoseOfOneThread) {
  const ThreadCase cases[] = {
      {"mismatches within tolerance", 4, false, 100},
      {"too many mismatching pitches", 4, false, 2},
      {"a wrong register stops at its subtune", 7, false, 100},
      {"forced past wrong registers", 7, true, 100},
      {"one subtune", 1, false, 100},
  };
  for (const ThreadCase& c : cases) {
    SCOPED_TRACE(c.label);
    base::Settings settings = quick_settings(12);
    settings.dest_page = 0x50;
    settings.force = c.force;
    settings.tolerance = c.tolerance;
    settings.threads = 1;
    const Bytes file = register_per_subtune(c.songs);
    const auto one = run_whole(settings, file);
    ASSERT_NE(one.report.find("Verifying relocated subtune 1"), std::string::npos) << one.report;
    for (int threads : {2, 3, 8}) {
      SCOPED_TRACE(threads);
      settings.threads = threads;
      const auto many = run_whole(settings, file);
      EXPECT_EQ(many.status, one.status);
      EXPECT_EQ(many.report, one.report);
      EXPECT_EQ(many.output, one.output);
    }
  }
}

}  // namespace
