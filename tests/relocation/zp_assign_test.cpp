// Zero-page assignment on hand-made status tables: classes, first-fit placement with
// gaps, wrap-around, the full range and -k. Each case has a session of its own, whose
// analysis holds the table and whose machine A the written zero page.
#include "relocation/zp_assign.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>

#include "base/status.h"
#include "emulator/machine.h"
#include "relocation/session_helpers.h"
#include "support/psid.h"
#include "tracking/analysis.h"

namespace {

using tracking::ByteStatus;

// A case describes the program with zp_byte, written and read, runs assign, then examines the
// resulting map through entry, new_address, displacement and lists.
class ZpAssign : public ::testing::Test {
 protected:
  // The session and its table of 32 program bytes are made on first use, so that a case
  // can change the settings before.
  relocation_test::Steps& session() {
    if (!session_) {
      session_ = relocation_test::parsed_session(settings, testsupport::make_psid({}, std::vector<uint8_t>(32)));
      analysis_ = std::make_unique<tracking::Analysis>(
          session_->session.report,
          tracking::AnalysisSettings{.rules = {.reloc_start = 0x1000,
                                               .reloc_end = 0x10ff,
                                               .zp_reloc_enabled = settings.zp_reloc_enabled,
                                               .verbosity = 0},
                                     .memory_limit = settings.memory_limit});
      analysis_->facts.create_table(0x1000, 32);
    }
    return *session_;
  }
  // Program byte `j` becomes a relocated zero-page byte addressing `addresses`.
  ByteStatus& zp_byte(int j, std::initializer_list<int> addresses) {
    session();
    // The entry of program byte j sits at index j + 2. With 32 program bytes, j runs from 0 to 31.
    ByteStatus& status = analysis_->facts.status_table[j + 2];
    status.status_bits = tracking::STATUS_RELOC | tracking::STATUS_ZP;
    // The mask has one bit for each zero-page address: $fb = 251 sets bit 3 of byte 31.
    for (int a : addresses) status.zp_mask[static_cast<size_t>(a / 8)] |= 1u << (a % 8);
    return status;
  }
  void written(std::initializer_list<int> addresses) {
    for (int a : addresses) session().a().written_map[static_cast<size_t>(a)] = 1;
  }
  void read(std::initializer_list<int> addresses) {
    for (int a : addresses) session().a().read_map[static_cast<size_t>(a)] = 1;
  }
  void assign(const relocation::ZpSet& pinned = {}) {
    relocation_test::Steps& s = session();
    relocation::zp_assign(zp_map_, analysis_->facts, s.a(), s.session.settings, s.session.report, pinned);
  }
  // The rep of an entry is the lowest address of its class, and disp is the displacement modulo
  // 256.
  const relocation::ZpEntry& entry(int a) { return zp_map_[static_cast<size_t>(a)]; }
  // The sum wraps within the zero page: $fb + $85 = $180 gives $80.
  int new_address(int a) { return (a + entry(a).disp) & 0xff; }
  uint8_t displacement(const ByteStatus& status) {
    return relocation::zp_byte_displacement(zp_map_, status);
  }
  std::string lists() {
    relocation_test::Steps& s = session();
    // The report may already hold text, so only what the lists add is returned.
    const size_t before = s.report().size();
    relocation::print_zp_lists(s.session.report, zp_map_, s.a());
    return s.report().substr(before);
  }

  base::Settings settings = relocation_test::quick_settings();

 private:
  // The analysis is given this session's report, so it is declared after the session and destroyed
  // before it.
  std::unique_ptr<relocation_test::Steps> session_;
  std::unique_ptr<tracking::Analysis> analysis_;
  relocation::ZpMap zp_map_{};
};

TEST_F(ZpAssign, PointerAtFbMovesToStartOfRange) {
  const ByteStatus& pointer = zp_byte(4, {0xfb, 0xfc});
  written({0xfb, 0xfc});
  assign();
  // $80 - $fb is -$7b, or $85 modulo 256. Both addresses share it, which keeps the two bytes of
  // the pointer adjacent.
  EXPECT_EQ(entry(0xfb).disp, 0x85);
  EXPECT_EQ(entry(0xfc).disp, 0x85);
  EXPECT_EQ(entry(0xfc).rep, 0xfb);
  EXPECT_EQ(displacement(pointer), 0x85);
  EXPECT_EQ(lists(), "Old zero-page addresses:   fb fc\nNew zero-page addresses:   80 81\n");
}

TEST_F(ZpAssign, GapInClassIsLeftForALaterClass) {
  zp_byte(0, {0x10, 0x12});
  written({0x10, 0x12, 0x14});  // $14 is a class of its own, addressed by no byte
  assign();
  // A class keeps its spacing, so at base $80 it takes $80 and $82. First fit then gives the free
  // $81 to $14.
  EXPECT_EQ(new_address(0x10), 0x80);
  EXPECT_EQ(new_address(0x12), 0x82);
  EXPECT_EQ(new_address(0x14), 0x81);
  EXPECT_EQ(lists(), "Old zero-page addresses:   10 12 14\nNew zero-page addresses:   80 82 81\n");
}

TEST_F(ZpAssign, ClassesJoinThroughASharedAddress) {
  // No byte addresses $02 and $04 together; $06 links them. The pair with $04 comes first in the
  // table, so $04 has to pass to the lower representative once the second byte is seen.
  const ByteStatus& high = zp_byte(0, {0x04, 0x06});
  const ByteStatus& low = zp_byte(1, {0x02, 0x06});
  written({0x02, 0x04, 0x06});
  assign();
  for (int a : {0x02, 0x04, 0x06}) EXPECT_EQ(entry(a).rep, 0x02) << a;
  EXPECT_EQ(new_address(0x02), 0x80);
  EXPECT_EQ(new_address(0x04), 0x82);
  EXPECT_EQ(new_address(0x06), 0x84);
  // Each byte moves by the displacement of the lowest address in its own mask.
  EXPECT_EQ(displacement(high), 0x7e);
  EXPECT_EQ(displacement(low), 0x7e);
}

TEST_F(ZpAssign, OnlyRelocatedZeroPageBytesFormClasses) {
  ByteStatus& stat = zp_byte(0, {0x20, 0x30});
  // Without STATUS_RELOC the byte ties nothing together. As a class, $20 and $30 would stay 16
  // apart; as single addresses they go to $80 and $81.
  stat.status_bits = tracking::STATUS_ZP | tracking::STATUS_STATIC;  // not relocated
  written({0x20, 0x30});
  assign();
  EXPECT_EQ(entry(0x30).rep, 0x30);
  EXPECT_EQ(new_address(0x20), 0x80);
  EXPECT_EQ(new_address(0x30), 0x81);
}

TEST_F(ZpAssign, ClassWhoseRepresentativeIsNotWrittenStays) {
  // $01 is the lowest address and so represents the class. It isn't written, so $40 stays although
  // it is written itself, while $41 is on its own and moves.
  zp_byte(0, {0x01, 0x40});
  written({0x40, 0x41});
  assign();
  EXPECT_EQ(new_address(0x40), 0x40);
  EXPECT_EQ(new_address(0x41), 0x80);
}

TEST_F(ZpAssign, AddressesThatStayAreNotGivenToMovedClasses) {
  read({0x80});              // read, never written: stays
  zp_byte(0, {0x01, 0x82});  // a class below $02: stays
  written({0x82});
  zp_byte(1, {0xfb, 0xfc});
  written({0xfb, 0xfc});
  assign();
  EXPECT_EQ(new_address(0x80), 0x80);
  EXPECT_EQ(new_address(0x82), 0x82);
  // With $80 and $82 occupied, the pair can't start at $80, $81 or $82. $83 is the first base with
  // both places free.
  EXPECT_EQ(new_address(0xfb), 0x83);
  EXPECT_EQ(new_address(0xfc), 0x84);
}

TEST_F(ZpAssign, PinnedAddressKeepsItsWholeClassAndItsPlace) {
  const ByteStatus& pair = zp_byte(0, {0x80, 0x90});
  zp_byte(1, {0xfb, 0xfc});
  written({0x80, 0x90, 0xfb, 0xfc});
  relocation::ZpSet pinned{};
  // Pinning $90 must hold $80 too, because the byte that addresses both has a single displacement.
  // $80 is then occupied, and the other pair starts at $81.
  pinned[0x90] = true;
  assign(pinned);
  EXPECT_EQ(new_address(0x80), 0x80);
  EXPECT_EQ(new_address(0x90), 0x90);
  EXPECT_EQ(displacement(pair), 0);
  EXPECT_EQ(new_address(0xfb), 0x81);
  EXPECT_EQ(new_address(0xfc), 0x82);
}

TEST_F(ZpAssign, ReservedAddressLeavesNoRoom) {
  // This cuts the range down to $80, which the read but unwritten address below then occupies.
  settings.zp_last = 0x80;
  read({0x80});
  written({0xfb});
  EXPECT_EQ(relocation_test::stop_status_of([&] { assign(); }), 9);
}

TEST_F(ZpAssign, ClassWrapsPastFf) {
  // At bases $08-$0e the member $fe would land below the range; $0f puts it at $08.
  settings.zp_first = 0x08;
  // $fe lies $f9 above $05. Base $08 would put it at $101, which wraps to $01; base $0f gives
  // $108, which wraps to $08, the first address in the range.
  zp_byte(0, {0x05, 0xfe});
  written({0x05, 0xfe});
  assign();
  EXPECT_EQ(new_address(0x05), 0x0f);
  EXPECT_EQ(new_address(0xfe), 0x08);
}

TEST_F(ZpAssign, KeepLeavesEveryAddress) {
  settings.zp_reloc_enabled = false;
  const ByteStatus& pointer = zp_byte(0, {0xfb, 0xfc});
  written({0xfb, 0xfc, 0x02});
  assign();
  // Nothing moves with relocation off, but the classes are still formed, so $fc has $fb as its
  // representative.
  for (int a = 0; a < 256; ++a) EXPECT_EQ(entry(a).disp, 0);
  EXPECT_EQ(entry(0xfc).rep, 0xfb);
  EXPECT_EQ(displacement(pointer), 0);
  EXPECT_EQ(lists(), "Old zero-page addresses:   02 fb fc\nNew zero-page addresses:   02 fb fc\n");
}

TEST_F(ZpAssign, SecondClassDoesNotFitOneAddressRange) {
  settings.zp_first = 0x80;
  settings.zp_last = 0x80;
  written({0x10, 0x20});
  // The flag must show up in the final status beside code 9. Of the two single addresses, one
  // takes $80 and the other finds no place.
  session().session.report.exit_status = base::EXIT_OOB_WRITES;
  EXPECT_EQ(relocation_test::stop_status_of([&] { assign(); }), 32 | 9);
  EXPECT_EQ(session().report(),
            "Fatal Error: Can't fit all zero-page addresses into specified range ($80-$80).\n"
            "The tune uses 2 zero-page addresses; the range $80-$80 holds 1. Widen it with -z, or "
            "keep the zero page with -k.\n");
}

}  // namespace
