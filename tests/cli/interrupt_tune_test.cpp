// End-to-end runs on small hand-assembled tunes without a play address: their init
// installs an interrupt handler, and the handler's address must move with the tune.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "relocation/player_check.h"
#include "support/psid.h"
#include "support/tunes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// RSID: a raster interrupt through the system's vector $0314, ending in the system's
// exit; init ends in a loop that jumps to itself.
const Bytes raster_tune = {
    0x78,              // 1000  SEI
    0xa9, 0x14,        // 1001  LDA #<irq
    0x8d, 0x14, 0x03,  // 1003  STA $0314
    0xa9, 0x10,        // 1006  LDA #>irq
    0x8d, 0x15, 0x03,  // 1008  STA $0315
    0xa9, 0x01,        // 100b  LDA #$01
    0x8d, 0x1a, 0xd0,  // 100d  STA $d01a
    0x58,              // 1010  CLI
    0x4c, 0x11, 0x10,  // 1011  JMP $1011
    0xee, 0x23, 0x10,  // 1014  irq: INC count
    0xad, 0x23, 0x10,  // 1017  LDA count
    0x8d, 0x01, 0xd4,  // 101a  STA $d401
    0x8d, 0x19, 0xd0,  // 101d  STA $d019
    0x4c, 0x31, 0xea,  // 1020  JMP $ea31
    0x00,              // 1023  count
};

// PSID with play address 0: the system ROM banked out, a CIA 1 interrupt through the
// processor's vector $fffe ending in RTI; init ends polling the raster register.
const Bytes cia_tune = {
    0x78,              // 1000  SEI
    0xa9, 0x35,        // 1001  LDA #$35
    0x85, 0x01,        // 1003  STA $01
    0xa9, 0x1a,        // 1005  LDA #<irq
    0x8d, 0xfe, 0xff,  // 1007  STA $fffe
    0xa9, 0x10,        // 100a  LDA #>irq
    0x8d, 0xff, 0xff,  // 100c  STA $ffff
    0xa9, 0x81,        // 100f  LDA #$81
    0x8d, 0x0d, 0xdc,  // 1011  STA $dc0d
    0x58,              // 1014  CLI
    0x2c, 0x11, 0xd0,  // 1015  wait: BIT $d011
    0x10, 0xfb,        // 1018  BPL wait
    0x48,              // 101a  irq: PHA
    0xad, 0x0d, 0xdc,  // 101b  LDA $dc0d
    0xee, 0x2a, 0x10,  // 101e  INC count
    0xad, 0x2a, 0x10,  // 1021  LDA count
    0x8d, 0x00, 0xd4,  // 1024  STA $d400
    0x68,              // 1027  PLA
    0x40,              // 1028  RTI
    0x00,              // 1029
    0x00,              // 102a  count
};

// RSID: two raster handlers per frame, each installing the other and the line it fires
// at, one leaving through the exit's last part ($ea81).
const Bytes chain_tune = {
    0x78,              // 1000  SEI
    0xa9, 0x1b,        // 1001  LDA #<irq1
    0x8d, 0x14, 0x03,  // 1003  STA $0314
    0xa9, 0x10,        // 1006  LDA #>irq1
    0x8d, 0x15, 0x03,  // 1008  STA $0315
    0xa9, 0x20,        // 100b  LDA #$20
    0x8d, 0x12, 0xd0,  // 100d  STA $d012
    0xa9, 0x01,        // 1010  LDA #$01
    0x8d, 0x1a, 0xd0,  // 1012  STA $d01a
    0x58,              // 1015  CLI
    0x4c, 0x16, 0x10,  // 1016  JMP $1016
    0x00, 0x00,        // 1019
    0xa9, 0x80,        // 101b  irq1: LDA #$80
    0x8d, 0x12, 0xd0,  // 101d  STA $d012
    0xa9, 0x33,        // 1020  LDA #<irq2
    0x8d, 0x14, 0x03,  // 1022  STA $0314
    0xa9, 0x10,        // 1025  LDA #>irq2
    0x8d, 0x15, 0x03,  // 1027  STA $0315
    0xee, 0x4d, 0x10,  // 102a  INC count
    0x4c, 0x81, 0xea,  // 102d  JMP $ea81
    0x00, 0x00, 0x00,  // 1030
    0xa9, 0x20,        // 1033  irq2: LDA #$20
    0x8d, 0x12, 0xd0,  // 1035  STA $d012
    0xa9, 0x1b,        // 1038  LDA #<irq1
    0x8d, 0x14, 0x03,  // 103a  STA $0314
    0xa9, 0x10,        // 103d  LDA #>irq1
    0x8d, 0x15, 0x03,  // 103f  STA $0315
    0xad, 0x4d, 0x10,  // 1042  LDA count
    0x8d, 0x01, 0xd4,  // 1045  STA $d401
    0x4c, 0x31, 0xea,  // 1048  JMP $ea31
    0x00, 0x00,        // 104b
    0x00,              // 104d  count
};

// RSID: an NMI sample player through $0318 on CIA 2's timer A at about 4 kHz (a latch of
// 246 cycles), and no IRQ handler; each NMI sends the next nibble of a table to the
// volume register.
const Bytes nmi_tune = {
    0x78,              // 1000  SEI
    0xa9, 0x1b,        // 1001  LDA #<nmi
    0x8d, 0x18, 0x03,  // 1003  STA $0318
    0xa9, 0x10,        // 1006  LDA #>nmi
    0x8d, 0x19, 0x03,  // 1008  STA $0319
    0xa9, 0x81,        // 100b  LDA #$81
    0x8d, 0x0d, 0xdd,  // 100d  STA $dd0d
    0xa9, 0x11,        // 1010  LDA #$11
    0x20, 0x44, 0x10,  // 1012  JSR start
    0x4c, 0x15, 0x10,  // 1015  JMP $1015
    0x00, 0x00, 0x00,  // 1018
    0x48,              // 101b  nmi: PHA
    0x98,              // 101c  TYA
    0x48,              // 101d  PHA
    0xad, 0x0d, 0xdd,  // 101e  LDA $dd0d
    0xee, 0x43, 0x10,  // 1021  INC index
    0xad, 0x43, 0x10,  // 1024  LDA index
    0x29, 0x0f,        // 1027  AND #$0f
    0xa8,              // 1029  TAY
    0xb9, 0x33, 0x10,  // 102a  LDA samples,Y
    0x8d, 0x18, 0xd4,  // 102d  STA $d418
    0x4c, 0xbc, 0xfe,  // 1030  JMP $febc
    // 1033  samples
    0x08, 0x0a, 0x0c, 0x0e, 0x0f, 0x0e, 0x0c, 0x0a, 0x08, 0x06, 0x04, 0x02, 0x01, 0x02, 0x04, 0x06,
    0x00,              // 1043  index
    0xa2, 0xf6,        // 1044  start: LDX #<246
    0x8e, 0x04, 0xdd,  // 1046  STX $dd04
    0xa2, 0x00,        // 1049  LDX #>246
    0x8e, 0x05, 0xdd,  // 104b  STX $dd05
    0x8d, 0x0e, 0xdd,  // 104e  STA $dd0e
    0x60,              // 1051  RTS
};

// PSID with play address 0, the system ROM banked out: the raster handler does its work
// only when $d019 says the raster fired, though the tune's last write there (its
// acknowledgement before the raster was due) had bit 7 clear.
const Bytes source_tune = {
    0x58,              // 1000  CLI          the main loop below lets the raster in
    0xa9, 0x35,        // 1001  LDA #$35
    0x85, 0x01,        // 1003  STA $01
    0xa9, 0x1f,        // 1005  LDA #<irq
    0x8d, 0xfe, 0xff,  // 1007  STA $fffe
    0xa9, 0x10,        // 100a  LDA #>irq
    0x8d, 0xff, 0xff,  // 100c  STA $ffff
    0xa9, 0x7f,        // 100f  LDA #$7f
    0x8d, 0x0d, 0xdc,  // 1011  STA $dc0d
    0xa9, 0x01,        // 1014  LDA #$01
    0x8d, 0x1a, 0xd0,  // 1016  STA $d01a
    0x8d, 0x19, 0xd0,  // 1019  STA $d019
    0x4c, 0x1c, 0x10,  // 101c  JMP $101c
    0x48,              // 101f  irq: PHA
    0xad, 0x19, 0xd0,  // 1020  LDA $d019
    0x10, 0x0c,        // 1023  BPL done
    0x8d, 0x19, 0xd0,  // 1025  STA $d019
    0xee, 0x35, 0x10,  // 1028  INC count
    0xad, 0x35, 0x10,  // 102b  LDA count
    0x8d, 0x01, 0xd4,  // 102e  STA $d401
    0x68,              // 1031  done: PLA
    0x40,              // 1032  RTI
    0x00, 0x00,        // 1033
    0x00,              // 1035  count
};

// RSID: init waits for raster line $ff before it installs its raster handler, then
// returns.
const Bytes waiting_tune = {
    0x78,              // 1000  SEI
    0xad, 0x12, 0xd0,  // 1001  wait: LDA $d012
    0xc9, 0xff,        // 1004  CMP #$ff
    0xd0, 0xf9,        // 1006  BNE wait
    0xa9, 0x1c,        // 1008  LDA #<irq
    0x8d, 0x14, 0x03,  // 100a  STA $0314
    0xa9, 0x10,        // 100d  LDA #>irq
    0x8d, 0x15, 0x03,  // 100f  STA $0315
    0xa9, 0x01,        // 1012  LDA #$01
    0x8d, 0x1a, 0xd0,  // 1014  STA $d01a
    0x58,              // 1017  CLI
    0x60,              // 1018  RTS
    0x00, 0x00, 0x00,  // 1019
    0xee, 0x28, 0x10,  // 101c  irq: INC count
    0xad, 0x28, 0x10,  // 101f  LDA count
    0x8d, 0x01, 0xd4,  // 1022  STA $d401
    0x4c, 0x31, 0xea,  // 1025  JMP $ea31
    0x00,              // 1028  count
};

// RSID: init copies its raster handler to $c000, outside the tune, and installs it
// there; the handler calls a routine of its own copy, so the return address it pushes
// is in code that does not move, while the counter it uses is the tune's.
const Bytes copied_tune = {
    0x78,              // 1000  SEI
    0xa2, 0x0f,        // 1001  LDX #$0f
    0xbd, 0x1b, 0x10,  // 1003  copy: LDA handler,X
    0x9d, 0x00, 0xc0,  // 1006  STA $c000,X
    0xca,              // 1009  DEX
    0x10, 0xf7,        // 100a  BPL copy
    0xa9, 0x00,        // 100c  LDA #$00
    0x8d, 0x14, 0x03,  // 100e  STA $0314
    0xa9, 0xc0,        // 1011  LDA #$c0
    0x8d, 0x15, 0x03,  // 1013  STA $0315
    0x58,              // 1016  CLI
    0x4c, 0x17, 0x10,  // 1017  JMP $1017
    0x00,              // 101a
    0x20, 0x06, 0xc0,  // 101b  handler (runs at $c000): JSR $c006
    0x4c, 0x31, 0xea,  // 101e  JMP $ea31
    0xee, 0x2b, 0x10,  // 1021  ($c006) INC count
    0xad, 0x2b, 0x10,  // 1024  LDA count
    0x8d, 0x01, 0xd4,  // 1027  STA $d401
    0x60,              // 102a  RTS
    0x00,              // 102b  count
};


struct Case {
  const char* name;
  char magic;
  const Bytes* program;
  std::vector<uint16_t> high_bytes;  // the operands that hold page $10
};

TEST(InterruptTunes, HandlerAddressMovesAndTheRelocationVerifies) {
  std::vector<Case> cases = {
      {"raster IRQ via $0314", 'R', &raster_tune, {0x1007, 0x1013, 0x1016, 0x1019}},
      {"CIA IRQ via $fffe", 'P', &cia_tune, {0x100b, 0x1020, 0x1023}},
      {"raster chain", 'R', &chain_tune, {0x1007, 0x1018, 0x1026, 0x102c, 0x103e, 0x1044}},
      {"handler that reads its source", 'P', &source_tune, {0x100b, 0x101e, 0x102a, 0x102d}},
      {"init waiting for a raster line", 'R', &waiting_tune, {0x100e, 0x101e, 0x1021}},
      {"NMI sample player", 'R', &nmi_tune, {0x1007, 0x1014, 0x1017, 0x1023, 0x1026, 0x102c}},
      {"handler copied out of the tune", 'R', &copied_tune, {0x1005, 0x1019, 0x1023, 0x1026}},
  };
  const auto main_level = testsupport::main_level_tune();
  if (main_level) cases.push_back({"music at main level", 'R', &main_level->bytes, main_level->high_bytes});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::PsidFields fields;
    fields.magic = c.magic;
    fields.play_address = 0;
    const Bytes input = testsupport::make_psid(fields, *c.program);
    const std::string dir = testsupport::scratch_dir();
    const std::string in = testsupport::write_in(dir, "in.sid", input);
    const std::string out = dir + "/out.sid";
    const testsupport::ToolRun run = testsupport::run_tool({"-p", "30", "--frames", "50", in, out});
    EXPECT_EQ(run.status & ~32, 0) << run.out;  // its writes to I/O and vectors are warned of
    EXPECT_NE(run.out.find("Relocation successful."), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("init $3000, play none"), std::string::npos) << run.out;
    ASSERT_TRUE(testsupport::file_exists(out));
    Bytes expected = input;
    constexpr size_t data = 0x7c;
    for (uint16_t address : c.high_bytes) expected[data + address - 0x1000] = 0x30;
    const Bytes output = testsupport::read_file(out);
    ASSERT_EQ(output.size(), expected.size());
    EXPECT_EQ(Bytes(output.begin() + data, output.end()), Bytes(expected.begin() + data, expected.end()));
  }
}

// --nmi-cycles is the budget of each NMI call, --nmi-calls the most calls per frame.
TEST(InterruptTunes, NmiOptionsReachTheHandlerCalls) {
  testsupport::PsidFields fields;
  fields.magic = 'R';
  fields.play_address = 0;
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid(fields, nmi_tune));
  const testsupport::ToolRun short_budget =
      testsupport::run_tool({"--frames", "2", "--nmi-cycles", "20", in, dir + "/out.sid"});
  EXPECT_EQ(short_budget.status, 13) << short_budget.out;
  EXPECT_EQ(testsupport::last_line(short_budget.out),
            "Fatal Error: Max cycles exhausted during playroutine. Infinite loop?");
  const testsupport::ToolRun none = testsupport::run_tool({"--frames", "2", "--nmi-calls", "0", in, dir + "/out.sid"});
  EXPECT_EQ(none.status & ~32, 0) << none.out;
}

// What stays refused says why, with status 11: code run in the CIA registers, reads of
// the BASIC ROM where it is banked in at cells the tune neither loaded nor wrote. A tune
// with a play address is not looked at; ROM banked out, or a cell the tune wrote, is
// plain RAM; the KERNAL is the stand-in's.
TEST(InterruptTunes, RefusalsSayWhatTheTuneNeeds) {
  const struct {
    const char* name;
    char magic;
    uint16_t play;
    Bytes program;
    const char* last_line;  // nullptr: the relocation goes through
  } cases[] = {
      {"CIA registers as code", 'R', 0,
       {0x4c, 0x0c, 0xdc, 0x00, 0x00},  // JMP $dc0c (a BRK there)
       "Fatal Error: The tune runs the CIA registers at $dc0c as code; this machine has no CIAs."},
      {"BASIC ROM data", 'R', 0,
       {0xad, 0x00, 0xb0, 0x8d, 0x00, 0xd4, 0x60},  // LDA $b000, STA $d400, RTS
       "Fatal Error: The tune reads the BASIC ROM at $b000; this machine has no ROM."},
      {"KERNAL ROM data (the stand-in's)", 'P', 0,
       {0xad, 0x00, 0xe0, 0x8d, 0x00, 0xd4, 0x60},  // LDA $e000, STA $d400, RTS
       nullptr},
      {"KERNAL banked out", 'R', 0,
       {0xa9, 0x35, 0x85, 0x01, 0xad, 0x00, 0xe0, 0x8d, 0x00, 0xd4, 0x60},  // LDA #$35, STA $01, LDA $e000, ...
       nullptr},
      {"a cell the tune wrote", 'R', 0,
       {0x8d, 0x00, 0xe0, 0xad, 0x00, 0xe0, 0x8d, 0x00, 0xd4, 0x60},  // STA $e000, LDA $e000, ...
       nullptr},
      {"ROM data read by a tune with a play address", 'P', 0x1006,
       {0xad, 0x00, 0xb0, 0x8d, 0x00, 0xd4, 0x60},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::PsidFields fields;
    fields.magic = c.magic;
    fields.play_address = c.play;
    const std::string dir = testsupport::scratch_dir();
    const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid(fields, c.program));
    const testsupport::ToolRun run = testsupport::run_tool({"-p", "30", "--frames", "0", in, dir + "/out.sid"});
    if (c.last_line == nullptr) {
      EXPECT_EQ(run.status & ~32, 0) << run.out;
      continue;
    }
    EXPECT_EQ(run.status, 11) << run.out;
    EXPECT_EQ(testsupport::last_line(run.out), c.last_line);
    EXPECT_FALSE(testsupport::file_exists(dir + "/out.sid"));
  }
}

}  // namespace


