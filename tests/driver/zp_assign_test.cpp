// Zero-page assignment on hand-made status tables: classes, first-fit placement with
// gaps, wrap-around, the full range and -k.
#include "driver/zp_assign.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "driver/report.h"
#include "driver/settings.h"
#include "emulator/machine.h"
#include "solver/solver.h"
#include "support/capture.h"

namespace {

using driver::zp_map;

// A status table of `nbytes` program bytes and machine A's written zero page, owned by
// the test and restored afterwards.
class ZpAssign : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table has two entries more than the program has bytes, matching the offset of 2 in
    // zp_byte. The solver is handed a raw pointer into the vector, so the vector must not be
    // resized after this point.
    table.assign(34, solver::ByteStatus{});
    solver::status_table = table.data();
    solver::progsize = 32;
    emu::machine_a.written_map.fill(0);
    driver::zp_first = 0x80;
    driver::zp_last = 0xff;
    driver::zp_reloc_enabled = 1;
  }
  void TearDown() override {
    // The table dies with the fixture, so the global pointer to it has to be dropped first.
    solver::status_table = nullptr;
    solver::progsize = 0;
    driver::zp_first = 0x80;
    driver::zp_last = 0xff;
    driver::zp_reloc_enabled = 1;
  }
  // Program byte `j` becomes a relocated zero-page byte addressing `addresses`.
  solver::ByteStatus& zp_byte(int j, std::initializer_list<int> addresses) {
    solver::ByteStatus& status = table[static_cast<size_t>(j + 2)];
    status.status_bits = solver::STATUS_RELOC | solver::STATUS_ZP;
    // The mask holds one bit per address, eight to an element: $fb sets bit 3 of element 31 and
    // $fc bit 4 of the same element. Bits are ORed in, so a second call for the same byte adds
    // addresses.
    for (int a : addresses) status.zp_mask[static_cast<size_t>(a / 8)] |= 1u << (a % 8);
    return status;
  }
  void written(std::initializer_list<int> addresses) {
    for (int a : addresses) emu::machine_a.written_map[static_cast<size_t>(a)] = 1;
  }
  // Displacements are added modulo 256, which is how a move downwards is expressed: $fb + $85 =
  // $180, which gives $80.
  int new_address(int a) { return (a + zp_map[static_cast<size_t>(a)].disp) & 0xff; }
  std::string lists() {
    ::testing::internal::CaptureStdout();
    driver::print_zp_lists(emu::machine_a);
    return ::testing::internal::GetCapturedStdout();
  }
  std::vector<solver::ByteStatus> table;
};

TEST_F(ZpAssign, PointerAtFbMovesToStartOfRange) {
  const solver::ByteStatus& pointer = zp_byte(4, {0xfb, 0xfc});
  written({0xfb, 0xfc});
  driver::zp_assign(emu::machine_a);
  // $80 - $fb is -$7b, or $85 modulo 256. Both addresses form one class and share the
  // displacement, so the pointer's two bytes stay adjacent.
  EXPECT_EQ(zp_map[0xfb].disp, 0x85);
  EXPECT_EQ(zp_map[0xfc].disp, 0x85);
  EXPECT_EQ(zp_map[0xfc].rep, 0xfb);
  EXPECT_EQ(driver::zp_byte_displacement(pointer), 0x85);
  EXPECT_EQ(lists(), "Old zero-page addresses:   fb fc\nNew zero-page addresses:   80 81\n");
}

TEST_F(ZpAssign, GapInClassIsLeftForALaterClass) {
  zp_byte(0, {0x10, 0x12});
  written({0x10, 0x12, 0x14});  // $14 is a class of its own, addressed by no byte
  driver::zp_assign(emu::machine_a);
  EXPECT_EQ(new_address(0x10), 0x80);
  // The class moves as a whole by $70, keeping its inner distance of 2. That leaves $81 free, and
  // $14 takes it as the first address that fits.
  EXPECT_EQ(new_address(0x12), 0x82);
  EXPECT_EQ(new_address(0x14), 0x81);
  EXPECT_EQ(lists(), "Old zero-page addresses:   10 12 14\nNew zero-page addresses:   80 82 81\n");
}

// The class with the higher addresses comes first, and the second byte then links it to $02
// through $06. All three must end up with $02 as representative, including $04, which shares no
// byte with it.
TEST_F(ZpAssign, ClassesJoinThroughASharedAddress) {
  const solver::ByteStatus& high = zp_byte(0, {0x04, 0x06});
  const solver::ByteStatus& low = zp_byte(1, {0x02, 0x06});
  written({0x02, 0x04, 0x06});
  driver::zp_assign(emu::machine_a);
  for (int a : {0x02, 0x04, 0x06}) EXPECT_EQ(zp_map[static_cast<size_t>(a)].rep, 0x02) << a;
  EXPECT_EQ(new_address(0x02), 0x80);
  EXPECT_EQ(new_address(0x04), 0x82);
  EXPECT_EQ(new_address(0x06), 0x84);
  // Each byte moves by the displacement of the lowest address in its own mask.
  EXPECT_EQ(driver::zp_byte_displacement(high), 0x7e);
  EXPECT_EQ(driver::zp_byte_displacement(low), 0x7e);
}

TEST_F(ZpAssign, OnlyRelocatedZeroPageBytesFormClasses) {
  solver::ByteStatus& stat = zp_byte(0, {0x20, 0x30});
  // Overwrites the bits set by zp_byte, dropping the relocation flag while the mask stays filled
  // in.
  stat.status_bits = solver::STATUS_ZP | solver::STATUS_STATIC;  // not relocated
  written({0x20, 0x30});
  driver::zp_assign(emu::machine_a);
  EXPECT_EQ(zp_map[0x30].rep, 0x30);
  EXPECT_EQ(new_address(0x20), 0x80);
  // Had the two addresses been joined, their distance of $10 would have put this one at $90.
  EXPECT_EQ(new_address(0x30), 0x81);
}

// The representative of {$01, $40} is $01, which was never written, so the whole class keeps its
// place. $41 is a class of its own and is still moved.
TEST_F(ZpAssign, ClassWhoseRepresentativeIsNotWrittenStays) {
  zp_byte(0, {0x01, 0x40});
  written({0x40, 0x41});
  driver::zp_assign(emu::machine_a);
  EXPECT_EQ(new_address(0x40), 0x40);
  EXPECT_EQ(new_address(0x41), 0x80);
}

TEST_F(ZpAssign, ClassWrapsPastFf) {
  // At bases $08-$0e the member $fe would land below the range; $0f puts it at $08.
  driver::zp_first = 0x08;
  zp_byte(0, {0x05, 0xfe});
  written({0x05, 0xfe});
  driver::zp_assign(emu::machine_a);
  // The displacement is $0f - $05 = $0a, and $fe + $0a = $108 wraps to $08.
  EXPECT_EQ(new_address(0x05), 0x0f);
  EXPECT_EQ(new_address(0xfe), 0x08);
}

// Turning relocation off zeroes every displacement, but the classes are still formed, as the
// representative of $fc shows.
TEST_F(ZpAssign, KeepLeavesEveryAddress) {
  driver::zp_reloc_enabled = 0;
  const solver::ByteStatus& pointer = zp_byte(0, {0xfb, 0xfc});
  written({0xfb, 0xfc, 0x02});
  driver::zp_assign(emu::machine_a);
  for (const driver::ZpEntry& entry : zp_map) EXPECT_EQ(entry.disp, 0);
  EXPECT_EQ(zp_map[0xfc].rep, 0xfb);
  EXPECT_EQ(driver::zp_byte_displacement(pointer), 0);
  EXPECT_EQ(lists(), "Old zero-page addresses:   02 fb fc\nNew zero-page addresses:   02 fb fc\n");
}

TEST_F(ZpAssign, SecondClassDoesNotFitOneAddressRange) {
  driver::zp_first = 0x80;
  driver::zp_last = 0x80;
  written({0x10, 0x20});
  // $10 takes the only address and $20 finds none. The pending status is ORed with the fatal code,
  // giving 32 | 9 = 41.
  driver::exit_status = driver::EXIT_OOB_WRITES;
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        driver::zp_assign(emu::machine_a);
      },
      ::testing::ExitedWithCode(32 | 9),
      "^Fatal Error: Can't fit all zero-page addresses into specified range "
      "\\(\\$80-\\$80\\)\\.\n$");
  // Neither SetUp nor TearDown touches the exit status, so it is put back here for later tests.
  driver::exit_status = 0;
}

}  // namespace
