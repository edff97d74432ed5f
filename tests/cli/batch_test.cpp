// The batch mode through the built binary: crafted tunes (a clean one, a failing one, a
// file that is no SID file) in one batch give their rows, the closing count, summary.tsv,
// the status rule and logs byte-identical to single runs; one thread and four give the
// same files; bad batch command lines; an interrupt leaves whole files only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/psid.h"
#include "support/tunes.h"

namespace {

using testsupport::read_file;
using testsupport::run_tool;
using Bytes = std::vector<uint8_t>;

testsupport::PsidFields with_play(uint16_t play) {
  testsupport::PsidFields fields;
  fields.play_address = play;
  return fields;
}

// init $1000: RTS; play $1003: RTS; padded past 128 bytes of file.
const Bytes kClean = testsupport::make_psid({}, {0x60, 0xea, 0xea, 0x60, 0, 0, 0, 0});

// No solution (status 8), and writes out of bounds (bit 32).
const Bytes kFailing = testsupport::make_psid({}, testsupport::contradiction_tune());

// init $1000: LDA #$01; STA $c000 (out of bounds, bit 32); RTS. play $1006: RTS.
const Bytes kOutOfBounds = testsupport::make_psid(with_play(0x1006), {0xa9, 0x01, 0x8d, 0x00, 0xc0, 0x60, 0x60, 0});

const Bytes kNotSid = {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'};

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string text_of(const std::string& path) {
  const Bytes bytes = read_file(path);
  return std::string(bytes.begin(), bytes.end());
}

// summary.tsv without its last column, the seconds.
std::string without_seconds(const std::string& table) {
  std::string out;
  size_t begin = 0;
  while (begin < table.size()) {
    const size_t end = table.find('\n', begin);
    const std::string line = table.substr(begin, end - begin);
    out += line.substr(0, line.rfind('\t')) + "\n";
    begin = end + 1;
  }
  return out;
}

struct Inputs {
  std::string dir;
  std::string clean, failing, not_sid, oob;
};

Inputs write_inputs() {
  Inputs in;
  in.dir = testsupport::scratch_dir();
  in.clean = testsupport::write_in(in.dir, "clean.sid", kClean);
  in.failing = testsupport::write_in(in.dir, "failing.sid", kFailing);
  in.not_sid = testsupport::write_in(in.dir, "notes.sid", kNotSid);
  in.oob = testsupport::write_in(in.dir, "oob.sid", kOutOfBounds);
  return in;
}

TEST(Batch, ThreeTunesGiveRowsCountSummaryAndLogsOfSingleRuns) {
  const Inputs in = write_inputs();
  const std::string out = in.dir + "/out";
  const auto run = run_tool({"-j", "2", "-p", "30", "-o", out, in.clean, in.failing, in.not_sid});

  // The first failing tune's low code (no solution, 8) with every bit seen (32).
  EXPECT_EQ(run.status, 8 | 32);
  EXPECT_EQ(run.err, "");  // no progress line when stderr is no terminal
  EXPECT_EQ(run.out, "  0 OK             " + in.clean + ": Relocation successful.\n" +
                         " 40 NO_SOLUTION    " + in.failing + ": No solution found (OOB_WRITES)\n" +
                         "  1 BAD_HEADER     " + in.not_sid + ": Bad SID file header\n" +
                         "3 tunes: 1 relocated, 2 failed\n"
                         "  BAD_HEADER     1\n"
                         "  NO_SOLUTION    1\n"
                         "  OOB_WRITES     1\n");
  EXPECT_EQ(without_seconds(text_of(out + "/summary.tsv")),
            "file\tstatus\tcode\tbits\treason\tsource\tdestination\tinit\tplay\tzp_old\tzp_new\tsubtunes\n" +
                in.clean + "\t0\tOK\t\tRelocation successful.\t$1000-$10ff\t$3000-$30ff\t$3000\t$3003\t\t\t1\n" +
                in.failing + "\t40\tNO_SOLUTION\tOOB_WRITES\tNo solution found\t$1000-$10ff\t$3000-$30ff\t$3000\t$3003\t\t\t1\n" +
                in.not_sid + "\t1\tBAD_HEADER\t\tBad SID file header\t\t\t\t\t\t\t\n");

  // Each log is what the single run prints, and the outputs are the single run's.
  const std::string single = in.dir + "/single";
  ASSERT_EQ(mkdir(single.c_str(), 0777), 0);
  for (const std::string name : {"clean.sid", "failing.sid", "notes.sid"}) {
    SCOPED_TRACE(name);
    const auto alone = run_tool({"-p", "30", in.dir + "/" + name, single + "/" + name});
    EXPECT_EQ(text_of(out + "/" + name + ".log"), alone.out);
    EXPECT_EQ(testsupport::file_exists(out + "/" + name), testsupport::file_exists(single + "/" + name));
    if (testsupport::file_exists(single + "/" + name)) {
      EXPECT_EQ(read_file(out + "/" + name), read_file(single + "/" + name));
    }
  }
  EXPECT_EQ(testsupport::folder_entries(out),
            (std::vector<std::string>{"clean.sid", "clean.sid.log", "failing.sid.log", "notes.sid.log",
                                      "summary.tsv"}));
}

TEST(Batch, StatusIsTheFirstFailureInInputOrderWithAllBits) {
  const Inputs in = write_inputs();
  struct Case {
    const char* label;
    std::vector<std::string> inputs;
    int status;
  };
  const std::vector<Case> cases = {
      {"all relocated: the bits alone", {in.clean, in.oob}, 32},
      {"all clean", {in.clean}, 0},
      {"a bad input first", {in.not_sid, in.failing, in.clean}, 1 | 32},
      {"an unreadable input", {in.clean, in.dir + "/missing.sid", in.not_sid}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = testsupport::scratch_dir();
    const auto run = run_tool(concat({"-o", out}, c.inputs));
    EXPECT_EQ(run.status, c.status);
  }
}

TEST(Batch, OneAndFourJobsWriteTheSameFiles) {
  const Inputs in = write_inputs();
  std::vector<std::string> inputs = {in.clean, in.failing, in.not_sid, in.oob, in.dir + "/missing.sid"};
  for (int copy = 0; copy < 4; ++copy) {
    const std::string name = "copy" + std::to_string(copy) + ".sid";
    inputs.push_back(testsupport::write_in(in.dir, name, copy % 2 ? kOutOfBounds : kClean));
  }
  const std::string one = in.dir + "/one";
  const std::string four = in.dir + "/four";
  const auto run1 = run_tool(concat({"-v", "-j", "1", "-o", one}, inputs));
  const auto run4 = run_tool(concat({"-v", "--jobs=4", "--output-dir", four}, inputs));
  EXPECT_EQ(run1.status, run4.status);
  EXPECT_EQ(run1.out, run4.out);
  const std::vector<std::string> names = testsupport::folder_entries(one);
  ASSERT_EQ(names, testsupport::folder_entries(four));
  EXPECT_EQ(names.size(), 1 + 9 + 6u);  // summary, logs, outputs of the relocated
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    if (name == "summary.tsv")
      EXPECT_EQ(without_seconds(text_of(one + "/" + name)), without_seconds(text_of(four + "/" + name)));
    else
      EXPECT_EQ(read_file(one + "/" + name), read_file(four + "/" + name));
  }
}

TEST(Batch, ZeroPageAddressesOldAndNewInTheSummary) {
  // init $1000: LDA #$01; STA $fb; STA $fc; RTS. play $1007: RTS.
  const std::string dir = testsupport::scratch_dir();
  const std::string tune = testsupport::write_in(
      dir, "zp.sid", testsupport::make_psid(with_play(0x1007), {0xa9, 0x01, 0x85, 0xfb, 0x85, 0xfc, 0x60, 0x60}));
  const auto run = run_tool({"-z", "c0-cf", "-o", dir + "/out", tune});
  EXPECT_EQ(run.status, 0) << run.out;
  const std::string table = text_of(dir + "/out/summary.tsv");
  EXPECT_NE(table.find("\tfb fc\tc0 c1\t1\t"), std::string::npos) << table;
}

TEST(Batch, RefusedCommandLinesAndFolders) {
  const Inputs in = write_inputs();
  // -o and no input: the usage text, a refusal.
  const auto no_input = run_tool({"-o", in.dir + "/out"});
  EXPECT_EQ(no_input.status, 6);
  EXPECT_NE(no_input.out.find("       tunemover [OPTIONS] -o DIR input.sid...\n"), std::string::npos);
  for (const std::string jobs : {"0", "-2", "1025", "x"}) {
    const auto run = run_tool({"-j", jobs, "-o", in.dir + "/out", in.clean});
    EXPECT_EQ(run.status, 6) << jobs;
    EXPECT_EQ(run.out, "Fatal Error: Invalid number of jobs (should be an integer in the range 1-1024)\n");
  }
  EXPECT_FALSE(testsupport::file_exists(in.dir + "/out"));

  // A folder that can't be made: nothing relocated.
  const auto blocked = run_tool({"-o", in.clean + "/out", in.clean});
  EXPECT_EQ(blocked.status, 7);
  EXPECT_EQ(blocked.out, "Error creating " + in.clean + "/out\nNot a directory\n");

  // Two inputs of one file name: the later one is refused, the earlier one relocated.
  const std::string other = in.dir + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
  const std::string twin = testsupport::write_in(other, "clean.sid", kOutOfBounds);
  const std::string out = in.dir + "/twins";
  const auto twins = run_tool({"-o", out, in.clean, twin});
  EXPECT_EQ(twins.status, 7);
  EXPECT_NE(twins.out.find("  7 FILE           " + twin + ": Error creating " + out +
                           "/clean.sid: An earlier input of the batch has this name\n"),
            std::string::npos)
      << twins.out;
  ASSERT_EQ(run_tool({in.clean, in.dir + "/alone.sid"}).status, 0);
  EXPECT_EQ(read_file(out + "/clean.sid"), read_file(in.dir + "/alone.sid"));
}

// SIGTERM while the batch runs: the batch ends by the signal, every tune in the summary
// has its whole output and log, and no temporary file is left.
TEST(Batch, InterruptLeavesWholeFilesOnly) {
  const std::string dir = testsupport::scratch_dir();
  std::vector<std::string> args = {TUNEMOVER_BIN, "-j", "2", "--frames", "400000", "-o", dir + "/out"};
  for (int i = 0; i < 24; ++i) {
    const std::string name = std::string("t") + std::to_string(i) + ".sid";
    args.push_back(testsupport::write_in(dir, name, kClean));
  }
  const auto alone = run_tool({"--frames", "400000", args.back(), dir + "/alone.sid"});
  ASSERT_EQ(alone.status, 0);

  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The signal comes once the first tune is finished.
  const std::string first_log = dir + "/out/t0.sid.log";
  for (int wait = 0; wait < 2000 && !testsupport::file_exists(first_log); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  kill(pid, SIGTERM);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "batch ended before the signal came: " << wstatus;
  EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);

  const std::string out = dir + "/out";
  const std::string table = text_of(out + "/summary.tsv");
  size_t rows = 0;
  for (char c : table) rows += c == '\n';
  rows -= 1;  // the column names
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, 24u);
  size_t outputs = 0;
  for (const std::string& name : testsupport::folder_entries(out)) {
    EXPECT_NE(name.rfind(".tunemover-", 0), 0u) << "temporary file left: " << name;
    if (name.size() > 4 && name.substr(name.size() - 4) == ".sid") {
      ++outputs;
      EXPECT_EQ(read_file(out + "/" + name), read_file(dir + "/alone.sid")) << name;
      EXPECT_TRUE(testsupport::file_exists(out + "/" + name + ".log")) << name;
    }
  }
  EXPECT_EQ(outputs, rows);
}

}  // namespace

namespace {

// With --output-format the batch's outputs take that kind and its extension; the logs
// keep the inputs' names.
TEST(Batch, OutputFormatNamesAndShapesTheOutputs) {
  const Inputs in = write_inputs();
  const std::string out = in.dir + "/out";
  const auto run = run_tool({"--output-format", "prg", "-p", "30", "-o", out, in.clean});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(testsupport::folder_entries(out),
            (std::vector<std::string>{"clean.prg", "clean.sid.log", "summary.tsv"}));
  const std::string single = in.dir + "/single.prg";
  const auto alone = run_tool({"-p", "30", in.clean, single});
  EXPECT_EQ(text_of(out + "/clean.sid.log"), alone.out);
  EXPECT_EQ(read_file(out + "/clean.prg"), read_file(single));
}

}  // namespace

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Many tunes that fail at once keep the worker threads creating files side by side: every
// file gets the umask's mode, and the umask stays what it was.
TEST(Batch, EveryFileTakesTheUmaskOnEveryThread) {
  const std::string dir = testsupport::scratch_dir();
  std::vector<std::string> args = {"-j", "8", "--player-check", "0", "-o", dir + "/out"};
  for (int i = 0; i < 1000; ++i) {
    std::string name = std::to_string(i);
    name += ".sid";
    args.push_back(testsupport::write_in(dir, name, kNotSid));
  }
  args.push_back(testsupport::write_in(dir, "clean.sid", kClean));
  const mode_t mask = umask(022);
  const auto run = run_tool(args);
  const mode_t after = umask(mask);
  EXPECT_EQ(after, 022u);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> names = testsupport::folder_entries(dir + "/out");
  EXPECT_EQ(names.size(), 1001 + 1 + 1u);  // logs, the output, the summary
  int writable = 0;
  for (const std::string& name : names) writable += (mode_of(dir + "/out/" + name) & 022) != 0;
  EXPECT_EQ(writable, 0) << "files writable by group or others";
}

// A rerun into the same folder, as after an interrupt or a failure: the summary keeps one
// row per input name (the newest), and a tune that fails this time loses its old output.
TEST(Batch, RerunKeepsEveryInputsRowAndNoStaleOutput) {
  const std::string dir = testsupport::scratch_dir();
  const std::string out = dir + "/out";
  const std::string a = testsupport::write_in(dir, "a.sid", kClean);
  const std::string b = testsupport::write_in(dir, "b.sid", kClean);
  ASSERT_EQ(run_tool({"--player-check", "0", "-p", "30", "-o", out, a, b}).status, 0);
  ASSERT_TRUE(testsupport::file_exists(out + "/b.sid"));

  testsupport::write_file(b, kFailing);
  const std::string c = testsupport::write_in(dir, "c.sid", kOutOfBounds);
  const auto rerun = run_tool({"--player-check", "0", "-p", "30", "-o", out, b, c});
  EXPECT_EQ(rerun.status, 8 | 32);
  EXPECT_EQ(without_seconds(text_of(out + "/summary.tsv")),
            "file\tstatus\tcode\tbits\treason\tsource\tdestination\tinit\tplay\tzp_old\tzp_new\tsubtunes\n" +
                a + "\t0\tOK\t\tRelocation successful.\t$1000-$10ff\t$3000-$30ff\t$3000\t$3003\t\t\t1\n" +
                b + "\t40\tNO_SOLUTION\tOOB_WRITES\tNo solution found\t$1000-$10ff\t$3000-$30ff\t$3000\t$3003\t\t\t1\n" +
                c + "\t32\tOK\tOOB_WRITES\tRelocation successful.\t$1000-$10ff\t$3000-$30ff\t$3000\t$3006\t\t\t1\n");
  EXPECT_EQ(testsupport::folder_entries(out),
            (std::vector<std::string>{"a.sid", "a.sid.log", "b.sid.log", "c.sid", "c.sid.log", "summary.tsv"}))
      << "the failing tune's output of the first run is still there";
}

// -o naming the inputs' own folder: no input is replaced, and each such tune says why.
TEST(Batch, OutputThatIsTheInputIsRefused) {
  const Inputs in = write_inputs();
  const auto run = run_tool({"--player-check", "0", "-o", in.dir, in.clean, in.failing});
  EXPECT_EQ(run.status, 7);
  EXPECT_EQ(run.out, "  7 FILE           " + in.clean + ": Error creating " + in.dir +
                         "/clean.sid: The output would replace the input; choose another folder.\n"
                         "  7 FILE           " + in.failing + ": Error creating " + in.dir +
                         "/failing.sid: The output would replace the input; choose another folder.\n"
                         "2 tunes: 0 relocated, 2 failed\n"
                         "  FILE           2\n");
  EXPECT_EQ(read_file(in.clean), kClean);
  EXPECT_EQ(read_file(in.failing), kFailing);
}

// init: compares 256 x 256 pairs of page numbers, a constraint each: 4 to 8 MiB of them.
Bytes pairs_tune() {
  Bytes program(0x200, 0x10);  // $1100: the page numbers
  const uint8_t code[] = {0xa0, 0x00, 0xa2, 0x00, 0xb9, 0x00, 0x11, 0xdd, 0x00,
                          0x11, 0xe8, 0xd0, 0xf7, 0xc8, 0xd0, 0xf2, 0x60, 0x60};
  std::fill(program.begin(), program.begin() + 0x100, 0xea);
  std::copy(std::begin(code), std::end(code), program.begin());
  return testsupport::make_psid(with_play(0x1011), program);
}

// --memory is the batch's budget: two jobs get half of it each.
TEST(Batch, MemoryBudgetIsSharedByTheJobs) {
  const std::string dir = testsupport::scratch_dir();
  const std::vector<std::string> tunes = {testsupport::write_in(dir, "p1.sid", pairs_tune()),
                                          testsupport::write_in(dir, "p2.sid", pairs_tune())};
  const std::vector<std::string> common = {"--player-check", "0", "--frames", "2", "-j", "2"};
  const auto single = run_tool({"--player-check", "0", "--frames", "2", "--memory", "8", tunes[0], dir + "/s.sid"});
  EXPECT_EQ(single.status, 0) << single.out;
  const auto halves = run_tool(concat(concat(common, {"--memory", "8", "-o", dir + "/small"}), tunes));
  EXPECT_EQ(halves.status, 15);
  EXPECT_EQ(text_of(dir + "/small/p2.sid.log").substr(text_of(dir + "/small/p2.sid.log").rfind("Fatal")),
            "Fatal Error: Out of memory: the analysis needs more than 4 MB for its provenance lists and "
            "constraints.\n");
  EXPECT_EQ(run_tool(concat(concat(common, {"--memory", "16", "-o", dir + "/large"}), tunes)).status, 0);
}

// A second interrupt ends the batch at once: the tunes in progress are not waited for,
// no temporary file stays, and no summary of the unfinished batch is written.
TEST(Batch, SecondInterruptEndsAtOnce) {
  const std::string dir = testsupport::scratch_dir();
  std::vector<std::string> args = {TUNEMOVER_BIN, "-j", "2", "--player-check", "0", "--frames", "50000000",
                                    "-o", dir + "/out"};
  for (int i = 0; i < 4; ++i) args.push_back(testsupport::write_in(dir, std::string("t") + std::to_string(i) + ".sid", kClean));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // Both tunes in progress are far from done (each plays for minutes).
  for (int wait = 0; wait < 2000 && !testsupport::file_exists(dir + "/out"); ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGINT);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  kill(pid, SIGINT);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << wstatus;
  EXPECT_EQ(WTERMSIG(wstatus), SIGINT);
  EXPECT_EQ(testsupport::folder_entries(dir + "/out"), std::vector<std::string>{});
}

}  // namespace
