// A tune that reads memory it never wrote reads what the C64 player left there, in the
// analysis and the verification too: where the relocation changes what it reads, the
// relocation fails as it would sound, instead of passing on zeros.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/assemble.h"
#include "support/psid.h"

namespace {

// Init sends one cell it never writes to the volume register.
std::string volume_from(const std::string& cell) {
  return "        * = $1000\n"
         "init    lda " + cell + "\n"
         "        sta $d418\n"
         "        rts\n"
         "play    rts\n";
}

TEST(PlayerMemory, ReadsOfUnwrittenCellsThatMoveFailVerification) {
  const struct {
    const char* cell;
    const char* wrong;  // the verification's report
  } cases[] = {
      // The loader's pointer: the load address's high byte.
      {"$ad", "Wrong SID state! After the init routine, $d418 should be $10, but the relocated code has written $50.\n"},
      // RAM past the data, in the moved page: moved into $4000-$7fff, its pattern is inverted.
      {"$10f2", "Wrong SID state! After the init routine, $d418 should be $ff, but the relocated code has written $00.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    const auto assembled = testsupport::assemble(volume_from(c.cell));
    if (!assembled) GTEST_SKIP() << "no 64tass";
    const std::vector<uint8_t>& program = assembled->bytes;
    ASSERT_FALSE(program.empty());
    const std::string dir = testsupport::scratch_dir();
    const std::string in =
        testsupport::write_in(dir, "in.sid", testsupport::make_psid({.play_address = 0x1006}, program));
    const testsupport::ToolRun run =
        testsupport::run_tool({"--player-check", "0", "--frames", "4", "-p", "50", in, dir + "/out.sid"});
    EXPECT_EQ(run.status & 15, 10) << run.out;
    EXPECT_NE(run.out.find(c.wrong), std::string::npos) << run.out;
  }
}

}  // namespace
