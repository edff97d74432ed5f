// The program map: line layout around the program's ends, the relocated labels, and
// the character and counter of every kind of byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "solver/solver.h"
#include "support/analysis.h"

namespace {

using testsupport::TestAnalysis;
using tracking::STATUS_MSB;
using tracking::STATUS_RELOC;
using tracking::STATUS_STATIC;
using tracking::STATUS_ZP;

// Arguments follow the order of the printed lines. Five lines of 27 characters, a number and a
// newline fit the buffer even with the longest int values.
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

// `delta` is added to a line's own address to give its second label, so $1000 with delta $1000
// reads "1000, 2000".
std::string map_of(TestAnalysis& t, uint16_t delta, const emu::Machine& m) {
  solver::print_program_map(t.report, t.facts(), m, delta);
  return t.report.take_text();
}

// 100 bytes are 64 + 36. The last line is padded with 28 blanks to the full width of 64.
TEST(ProgramMap, HundredBytesFillOneLineAndPartOfTheNext) {
  TestAnalysis t({.size = 100});
  EXPECT_EQ(map_of(t, 0x1000, *testsupport::blank_machine()),
            "Program map:\n"
            "1000, 2000:  " + std::string(64, '.') + "\n" +
            "1040, 2040:  " + std::string(36, '.') + std::string(28, ' ') + "\n" + counters(0, 0, 0, 0, 100));
}

TEST(ProgramMap, StartInMidLineAndEveryKindOfByte) {
  TestAnalysis t({.load_address = 0x1010, .size = 8});
  auto m = testsupport::blank_machine();
  // Offsets 2-9 are $1010-$1017.
  t.bits(2) = STATUS_RELOC | STATUS_MSB;
  // Also fits the zero-page case, yet prints R and counts as an MSB relocation.
  t.bits(3) = STATUS_RELOC | STATUS_MSB | STATUS_ZP;  // the high-byte row comes first
  t.bits(4) = STATUS_RELOC | STATUS_ZP;
  // Prints e and enters none of the five counters, which is why they add up to 7 for 8 bytes.
  t.bits(5) = STATUS_RELOC;
  t.bits(6) = STATUS_STATIC | STATUS_MSB;
  // A read or a write is enough to turn an undecided byte from unused into undetermined: $1015 is
  // read, $1016 written, and $1017 neither, so it stays a dot.
  m->read_map[0x1015] = 1;
  m->written_map[0x1016] = 1;
  m->read_map[0x100f] = 1;  // outside the program: still a blank
  // The line starts at $1000, so 16 blanks precede $1010 and 40 follow $1017. The second label is
  // $1000 + $f000, cut to 16 bits: 0000.
  EXPECT_EQ(map_of(t, 0xf000, *m),
            "Program map:\n"
            "1000, 0000:  " + std::string(16, ' ') + "RRZe=??." + std::string(40, ' ') + "\n" +
            counters(2, 1, 1, 2, 1));
}

TEST(ProgramMap, RelocatedLabelsWrapAround) {
  // 0x41 bytes are one full line plus a single byte at $f040. $f000 + $2000 is $11000, which must
  // print as 1000.
  TestAnalysis t({.load_address = 0xf000, .size = 0x41, .first_page = 0xf0, .last_page = 0xf0});
  const std::string out = map_of(t, 0x2000, *testsupport::blank_machine());
  // 27 characters are the 13 of the title line, newline included, and 14 up to the first map
  // character.
  EXPECT_EQ(out.substr(0, 27), "Program map:\nf000, 1000:  .");
  EXPECT_NE(out.find("\nf040, 1040:  ." + std::string(63, ' ') + "\n"), std::string::npos);
}

TEST(ProgramMap, ProgramEndingAtTheTopOfMemory) {
  // The program's end is $ffc0 + $40 = $10000, which is 0 in 16 bits. A map that compared 16-bit
  // addresses with that end would print nothing or fail to stop.
  TestAnalysis t({.load_address = 0xffc0, .size = 0x40, .first_page = 0xff, .last_page = 0xff});
  EXPECT_EQ(map_of(t, 0x1000, *testsupport::blank_machine()),
            "Program map:\nffc0, 0fc0:  " + std::string(64, '.') + "\n" + counters(0, 0, 0, 0, 64));
}

}  // namespace
