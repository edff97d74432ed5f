// The command line: the built binary over good and bad option values, argument counts,
// the usage and version texts and their statuses, unreadable inputs and refused headers; and, in process,
// which options each command line leaves for the relocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"
#include "support/capture.h"
#include "relocation/player_check.h"
#include "support/psid.h"

namespace {

using testsupport::first_line;
using testsupport::run_tool;

// The usage text is a contract, pinned whole in one golden file.
std::string golden_usage() {
  const std::vector<uint8_t> bytes = testsupport::read_file(TUNEMOVER_SOURCE_DIR "/tests/cli/golden/usage.txt");
  return std::string(bytes.begin(), bytes.end());
}
const std::string kUsage = golden_usage();

const std::string kVersion =
    "tunemover 1.01\n"
    "Written by the tunemover developers.\n"
    "6510 emulator with provenance tracking written for tunemover.\n"
    "Project homepage: https://tunemover.example.org/\n";

// init $1000: RTS; play $1003: RTS; padded so that the file passes 128 bytes.
const std::vector<uint8_t> kProgram = {0x60, 0xea, 0xea, 0x60, 0, 0, 0, 0};
const std::string kSummary = "Test Tune, Tester, 2026 Test, $1000-$1007, 1 subtunes";

// Replaces the placeholders IN and OUT with real paths.
std::vector<std::string> with_files(std::vector<std::string> args, const std::string& in,
                                    const std::string& out) {
  for (auto& a : args) {
    if (a == "IN") a = in;
    if (a == "OUT") a = out;
  }
  return args;
}

struct TextCase {
  const char* label;
  std::vector<std::string> args;
  const std::string* expected;  // whole stdout
  bool scanner_complains;       // getopt's own diagnostic on stderr
  int status;
};

// Asked for, usage and version end with 0; a malformed command line prints the same
// usage text but ends with 6, so that a batch loop sees the mistake.
TEST(CommandLine, UsageAndVersionTexts) {
  const std::vector<TextCase> cases = {
      {"-h", {"-h"}, &kUsage, false, 0},
      {"--help with files", {"--help", "IN", "OUT"}, &kUsage, false, 0},
      {"no arguments", {}, &kUsage, false, 6},
      {"one file", {"IN"}, &kUsage, false, 6},
      {"three files", {"IN", "OUT", "OUT"}, &kUsage, false, 6},
      {"options but one file", {"-p", "20", "IN"}, &kUsage, false, 6},
      {"unknown short option", {"-x", "IN", "OUT"}, &kUsage, true, 6},
      {"unknown long option", {"--bogus", "IN", "OUT"}, &kUsage, true, 6},
      {"ambiguous abbreviation", {"--p", "20", "IN", "OUT"}, &kUsage, true, 6},
      {"missing argument", {"IN", "OUT", "-p"}, &kUsage, true, 6},
      {"flag given an argument", {"--strict=1", "IN", "OUT"}, &kUsage, true, 6},
      {"help before a bad value", {"-h", "-p", "100", "IN", "OUT"}, &kUsage, false, 0},
      {"unknown option before help", {"-x", "-h", "IN", "OUT"}, &kUsage, true, 6},
      {"-V", {"-V"}, &kVersion, false, 0},
      {"--version with files", {"--version", "IN", "OUT"}, &kVersion, false, 0},
      {"version before a bad value", {"-V", "-t", "101"}, &kVersion, false, 0},
  };
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid({}, kProgram));
  const std::string out = dir + "/out.sid";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto run = run_tool(with_files(c.args, in, out));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, *c.expected);
    EXPECT_EQ(run.err.empty(), !c.scanner_complains) << run.err;
    EXPECT_FALSE(testsupport::file_exists(out));
  }
}

TEST(CommandLine, BadValuesStopWithStatusSix) {
  const std::string page = "Invalid page number (should be a hexadecimal number in the range 00-ff)";
  const std::string zp =
      "Invalid zero-page address range (should be two hexadecimal numbers in the range 02-ff)";
  const std::string reloc =
      "Invalid relocation range (should be two hexadecimal numbers in the range 01-ff)";
  const std::string tol = "Invalid tolerance percentage (should be an integer in the range 0-100)";
  const std::string check = "Invalid player check length (should be a number of seconds in the range 0-3600)";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // An address given for a page: the page it begins is named.
  const auto page_of = [](const char* address, const char* page) {
    return std::string("Invalid page number (should be a hexadecimal number in the range 00-ff; for $") + address +
           " give -p " + page + ")";
  };
  const std::vector<Case> cases = {
      {{"-p", "100"}, page_of("0100", "01")},
      {{"-p", "c000"}, page_of("c000", "c0")},
      {{"--page", "$1003"}, page_of("1003", "10")},
      {{"-p", "10000"}, page},
      {{"-p", "zz"}, page},
      {{"-p", ""}, page},
      {{"-p", "-1"}, page},
      {{"-p", "$100"}, page_of("0100", "01")},
      {{"-p", "$"}, page},
      {{"-p", "$$c0"}, page},
      {{"--page=fffffffff10"}, page},  // too long to fit, not truncated into range
      {{"-z", "01-ff"}, zp},
      {{"-z", "90-80"}, zp},
      {{"-z", "80"}, zp},
      {{"-z", "80-100"}, zp},
      {{"--zp-reloc", "80:ff"}, zp},
      {{"-z", "$01-$ff"}, zp},
      {{"-r", "0-5f"}, reloc},
      {{"-r", "60-50"}, reloc},
      {{"-r", "50"}, reloc},
      {{"-r", "50-100"}, reloc},
      {{"-r", "$60-$50"}, reloc},
      {{"-t", "101"}, tol},
      {{"-t", "-1"}, tol},
      {{"--tolerance", "x"}, tol},
      {{"--frames", "-1"}, "Invalid number of calls to the playroutine."},
      {{"--frames", "lots"}, "Invalid number of calls to the playroutine."},
      {{"--frames", "99999999999"}, "Invalid number of calls to the playroutine."},
      {{"--nmi-calls", "-5"}, "Invalid number of calls to the NMI routine."},
      {{"--init-cycles", "-1"}, "Invalid cycle limit for the init routine."},
      {{"--play-cycles", "a"}, "Invalid cycle limit for the playroutine."},
      {{"--nmi-cycles", "-2"}, "Invalid cycle limit for the NMI routine."},
      {{"--player-check", "-1"}, check},
      {{"--player-check", "3601"}, check},
      {{"--player-check", "ten"}, check},
      // Options act in order: the bad value stops before -h is reached.
      {{"-t", "101", "-h"}, tol},
  };
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid({}, kProgram));
  const std::string out = dir + "/out.sid";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    std::vector<std::string> args = c.args;
    args.push_back(in);
    args.push_back(out);
    const auto run = run_tool(args);
    EXPECT_EQ(run.status, 6);
    EXPECT_EQ(run.out, "Fatal Error: " + c.message + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(testsupport::file_exists(out));
  }
}

// Values the command line accepts get as far as reading the file. What the pipeline
// makes of them afterwards (-p 0 fails its zero-page check) is not this test's concern.
TEST(CommandLine, AcceptedValuesReachTheSummary) {
  const std::vector<std::vector<std::string>> cases = {
      {"-t", "100"},      {"-t", "0"},         {"-p", "0"},         {"-p", "10 "},
      {"-z", "02-02"},    {"-r", "10-10"},     {"--frames", "0"},   {"-F", "500"},
      {"-I", "1"},        {"-P", "2"},         {"-u"},              {"-k", "-s", "-q"},
      {"--page=20"},      {"--pag", "20"},     {"--undocumented"},  {"-v", "-v", "-v"},
      {"--nmi-calls", "0"},  {"--player-check", "0"},
  };
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid({}, kProgram));
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    std::vector<std::string> args = c;
    // Keep the pipeline short; c may override.
    args.insert(args.begin(), {"--frames", "2", "--player-check", relocation::player_check_available() ? "1" : "0"});
    args.push_back(in);
    args.push_back(dir + "/out.sid");
    const auto run = run_tool(args);
    EXPECT_EQ(first_line(run.out), kSummary);
    EXPECT_EQ(run.err, "");
  }
}

// Reading stops at the first character that can't be part of the number, as scripts
// expect; what was left is named on standard error and the run goes on.
TEST(CommandLine, NumbersWithSomethingLeftOverWarn) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"-p", "4OOO"}, "Warning: -p 4OOO read as page $04; \"OOO\" ignored.\n"},
      {{"--page", "$1z"}, "Warning: -p $1z read as page $01; \"z\" ignored.\n"},
      {{"-z", "80-ffx"}, "Warning: -z 80-ffx read as $80-$ff; \"x\" ignored.\n"},
      {{"-r", "10-10 z"}, "Warning: -r 10-10 z read as pages $10-$10; \"z\" ignored.\n"},
      {{"-t", "5%"}, "Warning: -t 5% read as 5; \"%\" ignored.\n"},
      {{"--frames", "2k"}, "Warning: --frames 2k read as 2; \"k\" ignored.\n"},
  };
  const std::string dir = testsupport::scratch_dir();
  const std::string in = testsupport::write_in(dir, "in.sid", testsupport::make_psid({}, kProgram));
  for (const auto& [options, warning] : cases) {
    SCOPED_TRACE(options[0] + " " + options[1]);
    std::vector<std::string> args = {"--frames", "2", "--player-check", "0"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {in, dir + "/out.sid"});
    const auto run = run_tool(args);
    EXPECT_EQ(run.err, warning);
    EXPECT_EQ(first_line(run.out), kSummary);
  }
}

TEST(CommandLine, UnreadableInputIsAFileError) {
  const std::string dir = testsupport::scratch_dir();
  for (const std::string& path : {dir + "/missing.sid", dir}) {
    SCOPED_TRACE(path);
    const auto run = run_tool({path, dir + "/out.sid"});
    EXPECT_EQ(run.status, 7);
    EXPECT_EQ(run.out, "Error reading " + path + "\n" + (path == dir ? "Is a directory" : "No such file or directory") + "\n");
    EXPECT_EQ(run.err, "");
  }
}

// One refusal of each kind through the tool: the stop, after a line saying why where the
// header's form is at fault, is all it prints, and no file is written. (The relocation's
// own tests go through every header case.)
TEST(CommandLine, RefusedHeadersPrintTheStop) {
  auto with = [](void (*edit)(testsupport::PsidFields&)) {
    testsupport::PsidFields f;
    edit(f);
    return testsupport::make_psid(f, kProgram);
  };
  const struct {
    std::vector<uint8_t> file;
    const char* message;
    int status;
    const char* reason;
  } cases[] = {
      {with([](testsupport::PsidFields& f) { f.magic = 'X'; }), "Bad SID file header", 1,
       "The file starts with \"XSID\", not PSID or RSID.\n"},
      {with([](testsupport::PsidFields& f) { f.magic = 'R', f.load_address = 0x07e7; }),
       "RSID standard violation", 2, ""},
      {with([](testsupport::PsidFields& f) { f.flags = 0x15; }), "MUS format not supported", 3, ""},
      {with([](testsupport::PsidFields& f) { f.magic = 'R', f.load_address = 0x0801, f.flags = 0x02; }),
       "BASIC tunes not supported", 4, ""},
      {with([](testsupport::PsidFields& f) { f.flags = 0x16; }), "PSID tunes not supported", 5, ""},
  };
  const std::string dir = testsupport::scratch_dir();
  const std::string out = dir + "/out.sid";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto run = run_tool({testsupport::write_in(dir, "in.sid", c.file), out});
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, std::string(c.reason) + "Fatal Error: " + c.message + "\n");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(testsupport::file_exists(out));
  }
}

// In process: the options each command line leaves for the relocation.
class Options : public ::testing::Test {
 protected:
  // Parses `args` after the program name; what parsing prints goes to `printed`.
  cli::Command parse(std::vector<std::string> args) {
    args_ = std::move(args);
    args_.insert(args_.begin(), "tunemover");
    argv_.clear();
    for (auto& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    cli::Command command;
    printed = testsupport::capture_stdout(
        [&] { command = cli::parse_options(static_cast<int>(args_.size()), argv_.data()); });
    return command;
  }
  std::string printed;

 private:
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

TEST_F(Options, DefaultsStandWithoutOptions) {
  const cli::Command c = parse({"a.sid", "b.sid"});
  EXPECT_FALSE(c.done);
  EXPECT_STREQ(c.input, "a.sid");
  EXPECT_STREQ(c.output, "b.sid");
  EXPECT_EQ(c.options.page, 0x10);
  EXPECT_EQ(c.options.zp_first, 0x80);
  EXPECT_EQ(c.options.zp_last, 0xff);
  EXPECT_FALSE(c.options.keep_zp);
  EXPECT_EQ(c.options.reloc_first, -1);
  EXPECT_EQ(c.options.reloc_last, -1);
  EXPECT_EQ(c.options.tolerance, 2);
  EXPECT_EQ(c.options.frames, 100000);
  EXPECT_EQ(c.options.init_cycles, 1000000);
  EXPECT_EQ(c.options.play_cycles, 20000);
  EXPECT_EQ(printed, "");
}

TEST_F(Options, ShortOptionsSetTheirValues) {
  const cli::Command c = parse({"-p", " 1z", "-z", "02-02", "-r", "50-50", "-t", "100", "-k", "-s",
                                "-f", "-u", "-q", "-v", "-v", "-v", "a", "b"});
  EXPECT_FALSE(c.done);
  EXPECT_EQ(c.options.page, 0x01);
  EXPECT_EQ(c.options.zp_first, 0x02);
  EXPECT_EQ(c.options.zp_last, 0x02);
  EXPECT_EQ(c.options.reloc_first, 0x50);
  EXPECT_EQ(c.options.reloc_last, 0x50);
  EXPECT_EQ(c.options.tolerance, 100);
  EXPECT_TRUE(c.options.keep_zp);
  EXPECT_TRUE(c.options.strict);
  EXPECT_TRUE(c.options.force);
  EXPECT_TRUE(c.options.undocumented);
  EXPECT_TRUE(c.options.quiet);
  EXPECT_EQ(c.options.verbosity, 3);
}

TEST_F(Options, LongOptionsAndPermutedFiles) {
  const cli::Command c =
      parse({"in.sid", "--page=c0", "--zp-reloc", "f0-ff", "--reloc=40-4f", "out.sid", "--frames",
             "0", "--nmi-calls", "7", "--init-cycles", "123", "--play-cycles=456", "--nmi-cycles",
             "89", "--tolerance=0"});
  EXPECT_FALSE(c.done);
  EXPECT_STREQ(c.input, "in.sid");
  EXPECT_STREQ(c.output, "out.sid");
  EXPECT_EQ(c.options.page, 0xc0);
  EXPECT_EQ(c.options.zp_first, 0xf0);
  EXPECT_EQ(c.options.reloc_first, 0x40);
  EXPECT_EQ(c.options.reloc_last, 0x4f);
  EXPECT_EQ(c.options.frames, 0);
  EXPECT_EQ(c.options.init_cycles, 123);
  EXPECT_EQ(c.options.play_cycles, 456);
  EXPECT_EQ(c.options.tolerance, 0);
}

// Hexadecimal values as C64 people write them: $c0, 0xc0 and c0 are all page $c0.
TEST_F(Options, DollarAndZeroXPrefixesMeanHexadecimal) {
  struct Case {
    std::vector<std::string> args;
    int page, zp_first, zp_last, reloc_first, reloc_last;
  };
  const Case cases[] = {
      {{"-p", "$c0", "-z", "$f0-$ff", "-r", "$50-$5f"}, 0xc0, 0xf0, 0xff, 0x50, 0x5f},
      {{"-p", "0xc0", "-z", "0xf0-0xff", "-r", "0x50-0x5f"}, 0xc0, 0xf0, 0xff, 0x50, 0x5f},
      {{"-p", "c0", "-z", "f0-$ff", "-r", "0x50-5f"}, 0xc0, 0xf0, 0xff, 0x50, 0x5f},
      {{"--page= $c0", "--zp-reloc=$02-$02", "--reloc= $01-$ff"}, 0xc0, 0x02, 0x02, 0x01, 0xff},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args[1]);
    std::vector<std::string> args = k.args;
    args.insert(args.end(), {"a", "b"});
    const cli::Command c = parse(args);
    ASSERT_FALSE(c.done) << printed;
    EXPECT_EQ(c.options.page, k.page);
    EXPECT_EQ(c.options.zp_first, k.zp_first);
    EXPECT_EQ(c.options.zp_last, k.zp_last);
    EXPECT_EQ(c.options.reloc_first, k.reloc_first);
    EXPECT_EQ(c.options.reloc_last, k.reloc_last);
  }
}

TEST_F(Options, OutputFolderTakesEveryFileLeftAsAnInput) {
  const cli::Command batch = parse({"a.sid", "-o", "out", "b.sid", "--jobs=3", "-p", "20", "c.sid"});
  EXPECT_FALSE(batch.done);
  EXPECT_STREQ(batch.output_dir, "out");
  ASSERT_EQ(batch.inputs.size(), 3u);
  EXPECT_STREQ(batch.inputs[0], "a.sid");
  EXPECT_STREQ(batch.inputs[2], "c.sid");
  EXPECT_EQ(batch.jobs, 3);
  EXPECT_EQ(batch.options.page, 0x20);
  EXPECT_EQ(batch.options.threads, 1);  // the tunes share the cores, not their subtunes
  EXPECT_EQ(batch.options.player_check_threads, 1);
  const cli::Command one = parse({"--output-dir", "out", "a.sid"});
  EXPECT_FALSE(one.done);
  EXPECT_EQ(one.inputs.size(), 1u);
  EXPECT_EQ(one.jobs, 0);  // as many as there are cores
}

TEST_F(Options, LaterOccurrenceWinsAndIgnoredLettersChangeNothing) {
  const cli::Command c = parse({"-p", "20", "-F", "500", "-I", "1", "-P", "9", "-p", "30", "a", "b"});
  EXPECT_FALSE(c.done);
  EXPECT_EQ(c.options.page, 0x30);
  EXPECT_EQ(c.options.frames, 100000);
  EXPECT_EQ(c.options.init_cycles, 1000000);
  EXPECT_EQ(c.options.play_cycles, 20000);
}

// Parsing that ends the command: what it prints and the status it ends with, the same
// on every parse in one process.
TEST_F(Options, FinishedCommandsCarryTheirStatus) {
  for (int round = 0; round < 2; ++round) {
    cli::Command c = parse({"-t", "101", "a", "b"});
    EXPECT_TRUE(c.done);
    EXPECT_EQ(c.status, 6);
    EXPECT_EQ(printed,
              "Fatal Error: Invalid tolerance percentage (should be an integer in the range 0-100)\n");
    c = parse({"-V"});
    EXPECT_TRUE(c.done);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(printed, kVersion);
    c = parse({"a"});
    EXPECT_TRUE(c.done);
    EXPECT_EQ(c.status, 6);
    EXPECT_EQ(printed, kUsage);
    c = parse({"-h"});
    EXPECT_TRUE(c.done);
    EXPECT_EQ(c.status, 0);
    EXPECT_EQ(printed, kUsage);
  }
}

}  // namespace
