// The program map: line layout around the program's ends, the relocated labels, and
// the character and counter of every kind of byte.
#include <gtest/gtest.h>

#include <string>

#include "emulator/machine.h"
#include "solver/store_helpers.h"
#include "support/capture.h"

namespace {

using namespace solvertest;
using solver::STATUS_MSB;
using solver::STATUS_RELOC;
using solver::STATUS_STATIC;
using solver::STATUS_ZP;

emu::Machine& untouched_machine() {
  static auto* m = new emu::Machine{};
  m->read_map.fill(0);
  m->written_map.fill(0);
  return *m;
}

std::string counters(int msb, int zp, int fixed, int undetermined, int unused) {
  char text[256];
  std::snprintf(text, sizeof text,
                "MSB relocations       (R): %d\n"
                "Zero-page relocations (Z): %d\n"
                "Static bytes          (=): %d\n"
                "Status undetermined   (?): %d\n"
                "Unused bytes          (.): %d\n",
                msb, zp, fixed, undetermined, unused);
  return text;
}

std::string map_of(uint16_t delta, const emu::Machine& m) {
  return testsupport::capture_stdout([&] { solver::print_program_map(m, delta); });
}

TEST(ProgramMap, HundredBytesFillOneLineAndPartOfTheNext) {
  testsupport::fresh_analysis(0x1000, 100, 0x10, 0x10);
  EXPECT_EQ(map_of(0x1000, untouched_machine()),
            "Program map:\n"
            "1000, 2000:  " + std::string(64, '.') + "\n" +
            "1040, 2040:  " + std::string(36, '.') + std::string(28, ' ') + "\n" + counters(0, 0, 0, 0, 100));
}

TEST(ProgramMap, StartInMidLineAndEveryKindOfByte) {
  testsupport::fresh_analysis(0x1010, 8, 0x10, 0x10);
  emu::Machine& m = untouched_machine();
  // Offsets 2-9 are $1010-$1017.
  bits(2) = STATUS_RELOC | STATUS_MSB;
  bits(3) = STATUS_RELOC | STATUS_MSB | STATUS_ZP;  // the high-byte row comes first
  bits(4) = STATUS_RELOC | STATUS_ZP;
  bits(5) = STATUS_RELOC;
  bits(6) = STATUS_STATIC | STATUS_MSB;
  m.read_map[0x1015] = 1;
  m.written_map[0x1016] = 1;
  m.read_map[0x100f] = 1;  // outside the program: still a blank
  EXPECT_EQ(map_of(0xf000, m),
            "Program map:\n"
            "1000, 0000:  " + std::string(16, ' ') + "RRZe=??." + std::string(40, ' ') + "\n" +
            counters(2, 1, 1, 2, 1));
}

TEST(ProgramMap, RelocatedLabelsWrapAround) {
  testsupport::fresh_analysis(0xf000, 0x41, 0xf0, 0xf0);
  const std::string out = map_of(0x2000, untouched_machine());
  EXPECT_EQ(out.substr(0, 27), "Program map:\nf000, 1000:  .");
  EXPECT_NE(out.find("\nf040, 1040:  ." + std::string(63, ' ') + "\n"), std::string::npos);
}

TEST(ProgramMap, ProgramEndingAtTheTopOfMemory) {
  testsupport::fresh_analysis(0xffc0, 0x40, 0xff, 0xff);
  EXPECT_EQ(map_of(0x1000, untouched_machine()),
            "Program map:\nffc0, 0fc0:  " + std::string(64, '.') + "\n" + counters(0, 0, 0, 0, 64));
}

}  // namespace
