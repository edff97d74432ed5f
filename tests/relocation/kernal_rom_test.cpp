// The KERNAL stand-in the player check gives libsidplayfp: its entry points run in our
// own 6510 (interrupt exits, NMI paths, the jump table, reset), and in the player a tune
// that leaves its interrupt through the KERNAL sounds like one that restores its
// registers itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "emulator/machine.h"
#include "c64/kernal_rom.h"
#include "relocation/player_check.h"
#include "support/emu_program.h"
#include "support/psid.h"

#if TUNEMOVER_PLAYER_CHECK

namespace {

using Bytes = std::vector<uint8_t>;

// The flat machine with the stand-in at $e000 and a program at $1000.
class KernalRom : public ::testing::Test {
 protected:
  base::Zeroed<emu::Machine> owned = testsupport::fresh_machine();
  emu::Machine& m = *owned;

  void SetUp() override {
    const auto rom = c64::kernal_rom();
    testsupport::load_program(m, 0xe000, Bytes(rom.begin(), rom.end()));
  }
  void put(uint16_t at, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), m.contents.begin() + at); }
  uint16_t word(uint16_t at) const { return static_cast<uint16_t>(m.contents[at + 1] << 8 | m.contents[at]); }
  void set_word(uint16_t at, uint16_t value) {
    m.contents[at] = static_cast<uint8_t>(value);
    m.contents[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  // An interrupt taken at $2000 (which holds RTS) with `status` pushed, entered through
  // `vector` with A, X, Y = $11, $22, $33; ends when the interrupted code returns.
  emu::RunResult interrupt(uint16_t vector, uint8_t status, emu::Registers& regs) {
    m.contents[0x2000] = 0x60;
    m.contents[0x01ff] = 0x20;
    m.contents[0x01fe] = 0x00;
    m.contents[0x01fd] = status;
    regs = emu::Registers{.pc = word(vector), .a = 0x11, .x = 0x22, .y = 0x33, .s = 0xfc, .p = 0x04, .opcode = 0};
    return emu::run_plain(m, regs, 10000, false);
  }
};

TEST_F(KernalRom, HardwareVectorsPointAtTheEntries) {
  EXPECT_EQ(c64::kernal_rom().size(), 8192u);
  EXPECT_EQ(word(0xfffa), 0xfe43);  // NMI
  EXPECT_EQ(word(0xfffc), 0xfce2);  // RESET
  EXPECT_EQ(word(0xfffe), 0xff48);  // IRQ and BRK
}

// A handler at $1000 that clobbers A, X and Y and leaves through one of the exits.
TEST_F(KernalRom, EveryIrqExitRestoresTheInterruptedRegisters) {
  struct Case {
    uint16_t exit;
    uint8_t jiffies;  // what the exit adds to the clock
  };
  for (const Case c : {Case{0xea31, 1}, Case{0xea34, 0}, Case{0xea7e, 0}, Case{0xea81, 0}}) {
    SCOPED_TRACE(c.exit);
    put(0x1000, {
        0xa9, 0x00,  // 1000  LDA #0
        0xaa,        // 1002  TAX
        0xa8,        // 1003  TAY
        0x4c, static_cast<uint8_t>(c.exit), static_cast<uint8_t>(c.exit >> 8),  // 1004  JMP exit
    });
    set_word(0x0314, 0x1000);
    m.contents[0xa1] = 0x00;
    m.contents[0xa2] = 0xff;  // the clock's low byte carries into the middle one
    emu::Registers regs{};
    ASSERT_EQ(interrupt(0xfffe, 0x20, regs), emu::RunResult::returned);
    EXPECT_EQ(regs.a, 0x11);
    EXPECT_EQ(regs.x, 0x22);
    EXPECT_EQ(regs.y, 0x33);
    EXPECT_EQ(regs.s, 0xff);
    EXPECT_EQ(m.contents[0xa1], c.jiffies);
    EXPECT_EQ(m.contents[0xa2], static_cast<uint8_t>(0xff + c.jiffies));
  }
}

// The IRQ entry tells a BRK from an interrupt by the B flag of the stacked status.
TEST_F(KernalRom, IrqEntryTakesBrkThroughItsOwnVector) {
  put(0x1000, {
      0xa9, 0x01,        // 1000  irq: LDA #1
      0x8d, 0x00, 0x30,  // 1002  STA $3000
      0x4c, 0x81, 0xea,  // 1005  JMP $ea81
      0xa9, 0x02,        // 1008  brk: LDA #2
      0x8d, 0x00, 0x30,  // 100a  STA $3000
      0x4c, 0x81, 0xea,  // 100d  JMP $ea81
  });
  set_word(0x0314, 0x1000);
  set_word(0x0316, 0x1008);
  for (const auto& [status, taken] : {std::pair<uint8_t, uint8_t>{0x20, 1}, {0x30, 2}}) {
    emu::Registers regs{};
    ASSERT_EQ(interrupt(0xfffe, status, regs), emu::RunResult::returned);
    EXPECT_EQ(m.contents[0x3000], taken) << "status $" << std::hex << int{status};
    EXPECT_EQ(regs.a, 0x11);
  }
}

// Through $0318: the power-up handler, and a tune's own that saves the registers itself
// and leaves through the system's NMI exit.
TEST_F(KernalRom, NmiGoesThroughItsVectorAndBack) {
  put(0x1000, {
      0x48, 0x8a, 0x48, 0x98, 0x48,  // 1000  PHA TXA PHA TYA PHA
      0xa9, 0x00, 0xaa, 0xa8,        // 1005  LDA #0 TAX TAY
      0xee, 0x00, 0x30,              // 1009  INC $3000
      0x4c, 0xbc, 0xfe,              // 100c  JMP $febc
  });
  for (const uint16_t handler : {0xfe47, 0x1000}) {
    SCOPED_TRACE(handler);
    set_word(0x0318, handler);
    emu::Registers regs{};
    ASSERT_EQ(interrupt(0xfffa, 0x20, regs), emu::RunResult::returned);
    EXPECT_EQ(regs.a, 0x11);
    EXPECT_EQ(regs.x, 0x22);
    EXPECT_EQ(regs.y, 0x33);
    EXPECT_EQ(regs.s, 0xff);
  }
  EXPECT_EQ(m.contents[0x3000], 1);
}

// JSR to each of the 39 entries from $ff81 to $fff3 comes back.
TEST_F(KernalRom, EveryJumpTableEntryReturns) {
  for (uint16_t entry = 0xff81; entry <= 0xfff3; entry += 3) {
    SCOPED_TRACE(entry);
    SetUp();
    put(0x1000, {0x20, static_cast<uint8_t>(entry), static_cast<uint8_t>(entry >> 8), 0x60});
    emu::Registers regs = testsupport::start_at(0x1000);
    EXPECT_EQ(emu::run_plain(m, regs, 10000, false), emu::RunResult::returned);
    EXPECT_EQ(regs.pc, 0x1003);
  }
}

// RESTOR and the reset leave the power-up vectors; the reset also starts the clock's
// interrupt, then idles.
TEST_F(KernalRom, ResetSetsUpVectorsAndTheClockInterrupt) {
  m.contents[0x02a6] = 1;  // PAL
  emu::Registers regs = testsupport::start_at(word(0xfffc));
  EXPECT_EQ(emu::run_plain(m, regs, 5000, false), emu::RunResult::cycles);
  EXPECT_EQ(word(0x0314), 0xea31);
  EXPECT_EQ(word(0x0316), 0xfe66);
  EXPECT_EQ(word(0x0318), 0xfe47);
  EXPECT_EQ(word(0xdc04), 0x4025);
  EXPECT_EQ(m.contents[0xdc0d], 0x81);
  EXPECT_EQ(m.contents[0xdc0e], 0x11);
  EXPECT_EQ(m.contents[0x01], 0xe7);
  EXPECT_EQ(regs.p & 0x04, 0);  // interrupts on
}

// The same tune twice: one leaves its raster interrupt through the KERNAL, the other
// does the exit's work itself, sooner by a multiple of three cycles (the main loop's
// length, so that both meet the next interrupt in the same phase). In the player they
// must sound the same; with the player's own minimal KERNAL these exits are empty.
// (In the exact engine: the fast one clocks the SID in steps that follow the CPU's
// timing, and hears the later exit as a difference in the last bit here and there.)
// ($ea31 also counts the clock, in a time of its own; the flat-machine tests cover it.)
struct ExitCase {
  const char* name;
  uint16_t exit;
  Bytes own_exit;  // the exit's work, in the tune
};

Bytes exit_tune(const ExitCase& c, bool through_kernal) {
  // Init: a sawtooth on voice 1 at full volume, a raster IRQ through $0314; then a
  // loop at main level.
  Bytes program = {
      0x78,              // 1000  SEI
      0xa9, 0x0f,        // 1001  LDA #$0f
      0x8d, 0x18, 0xd4,  // 1003  STA $d418
      0xa9, 0xf0,        // 1006  LDA #$f0
      0x8d, 0x06, 0xd4,  // 1008  STA $d406
      0xa9, 0x21,        // 100b  LDA #$21
      0x8d, 0x04, 0xd4,  // 100d  STA $d404
      0xa9, 0x7f,        // 1010  LDA #$7f
      0x8d, 0x0d, 0xdc,  // 1012  STA $dc0d     no CIA 1 interrupts
      0xa9, 0x40,        // 1015  LDA #<handler
      0x8d, 0x14, 0x03,  // 1017  STA $0314
      0xa9, 0x10,        // 101a  LDA #>handler
      0x8d, 0x15, 0x03,  // 101c  STA $0315
      0xa9, 0x01,        // 101f  LDA #$01
      0x8d, 0x1a, 0xd0,  // 1021  STA $d01a     raster IRQ
      0x58,              // 1024  CLI
      0x4c, 0x25, 0x10,  // 1025  JMP $1025
  };
  program.resize(0x40);
  // 1040  handler: acknowledge, next frequency, exit
  const Bytes handler = {0xa9, 0x01, 0x8d, 0x19, 0xd0};  // LDA #1 STA $d019
  program.insert(program.end(), handler.begin(), handler.end());
  const Bytes step = {0xee, 0x80, 0x10, 0xad, 0x80, 0x10, 0x8d, 0x01, 0xd4};  // INC $1080 LDA $1080 STA $d401
  program.insert(program.end(), step.begin(), step.end());
  if (through_kernal)
    program.insert(program.end(), {0x4c, static_cast<uint8_t>(c.exit), static_cast<uint8_t>(c.exit >> 8)});
  else
    program.insert(program.end(), c.own_exit.begin(), c.own_exit.end());
  program.resize(0x81);  // 1080  the frequency
  testsupport::PsidFields fields;
  fields.magic = 'R';
  fields.load_address = 0;
  fields.play_address = 0;
  return testsupport::make_psid(fields, program);
}

TEST(KernalRomInPlayer, ExitThroughTheKernalSoundsLikeTheTunesOwn) {
  const Bytes restore = {0x68, 0xa8, 0x68, 0xaa, 0x68, 0x40};  // PLA TAY PLA TAX PLA RTI
  Bytes ack_restore = {0xad, 0x0d, 0xdc};                      // LDA $dc0d
  ack_restore.insert(ack_restore.end(), restore.begin(), restore.end());
  const std::vector<ExitCase> cases = {
      {"IRQ exit $ea81", 0xea81, restore},
      {"IRQ exit $ea7e", 0xea7e, ack_restore},
      {"IRQ exit $ea34", 0xea34, ack_restore},
  };
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.name);
    const relocation::PlayerOutcome outcome =
        relocation::compare_in_player(exit_tune(c, false), exit_tune(c, true), 0, 2, relocation::EXACT_ENGINE);
    EXPECT_EQ(outcome.verdict, relocation::PlayerVerdict::identical)
        << outcome.first_difference << " " << outcome.error;
  }
}

}  // namespace

#else

TEST(KernalRom, NeedsThePlayerCheck) { GTEST_SKIP() << "built without the C64 player and its KERNAL stand-in"; }

#endif
