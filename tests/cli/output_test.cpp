// Writing the output file in process: what cli::write_output_file (and the check made
// before a relocation, cli::check_output_file) returns and prints for files it can and
// can't write, that it leaves no temporary file and the signal mask as
// it was, and what a signal during the write leaves behind.
#include "cli/output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/status.h"
#include "support/capture.h"
#include "support/psid.h"

namespace {

using testsupport::folder_entries;
using Bytes = std::vector<uint8_t>;

const Bytes kNew = {'n', 'e', 'w', ' ', 'b', 'y', 't', 'e', 's'};
const Bytes kOld = {'o', 'l', 'd'};

struct Written {
  int status;
  std::string printed;
};

Written write_output(const std::string& path, const Bytes& bytes) {
  Written w{};
  w.printed = testsupport::capture_stdout(
      [&] { w.status = cli::write_output_file(path.c_str(), bytes.data(), bytes.size()); });
  return w;
}

bool term_blocked() {
  sigset_t now;
  sigemptyset(&now);
  pthread_sigmask(SIG_BLOCK, nullptr, &now);
  return sigismember(&now, SIGTERM) == 1;
}

mode_t mode_of(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Output, WritesNewAndExistingFilesWhole) {
  const std::string dir = testsupport::scratch_dir();
  const mode_t mask = umask(022);
  // A new file, with the mode creating it gives.
  Written w = write_output(dir + "/new.sid", kNew);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.printed, "");
  EXPECT_EQ(testsupport::read_file(dir + "/new.sid"), kNew);
  EXPECT_EQ(mode_of(dir + "/new.sid"), 0644u);
  // An existing file keeps its permissions.
  testsupport::write_file(dir + "/old.sid", kOld);
  ASSERT_EQ(chmod((dir + "/old.sid").c_str(), 0640), 0);
  w = write_output(dir + "/old.sid", kNew);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(testsupport::read_file(dir + "/old.sid"), kNew);
  EXPECT_EQ(mode_of(dir + "/old.sid"), 0640u);
  // A symbolic link stays one; the file it points to gets the bytes.
  testsupport::write_file(dir + "/real.sid", kOld);
  std::filesystem::create_symlink("real.sid", dir + "/link.sid");
  w = write_output(dir + "/link.sid", kNew);
  EXPECT_EQ(w.status, 0);
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.sid"));
  EXPECT_EQ(testsupport::read_file(dir + "/real.sid"), kNew);
  umask(mask);
  EXPECT_EQ(folder_entries(dir), (std::vector<std::string>{"link.sid", "new.sid", "old.sid", "real.sid"}))
      << "a temporary file was left behind";
  EXPECT_FALSE(term_blocked()) << "the signals stayed held after the write";
}

struct FailureCase {
  const char* label;
  std::string path;  // DIR stands for the scratch folder
  const char* printed;  // "" stands for "Error creating " and the path
  const char* reason;   // the system's reason, on the line after
};

TEST(Output, FailuresReturnTheFileStatusAndLeaveTheFolderAlone) {
  const std::string dir = testsupport::scratch_dir();
  testsupport::write_file(dir + "/plain-file", kOld);
  std::filesystem::create_directory(dir + "/sub");
  std::vector<FailureCase> cases = {
      {"empty name", "", "", "No such file or directory"},
      {"missing folder", "DIR/missing/out.sid", "", "No such file or directory"},
      {"below a regular file", "DIR/plain-file/out.sid", "", "Not a directory"},
      {"a folder", "DIR/sub", "", "Is a directory"},
  };
  if (std::filesystem::exists("/dev/full"))
    cases.push_back({"a full device", "/dev/full", "Fatal Error: fwrite", "No space left on device"});
  if (geteuid() != 0) {
    // A read-only file is not replaced behind its back, though its folder is writable.
    testsupport::write_file(dir + "/readonly.sid", kOld);
    chmod((dir + "/readonly.sid").c_str(), 0444);
    cases.push_back({"a read-only file", "DIR/readonly.sid", "", "Permission denied"});
  }
  const std::vector<std::string> before = folder_entries(dir);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    std::string path = c.path;
    if (path.starts_with("DIR")) path.replace(0, 3, dir);
    // The check made before a relocation refuses what the write would refuse, with the same
    // text; only a device that fills up is found by writing.
    int checked = -1;
    const std::string check_printed =
        testsupport::capture_stdout([&] { checked = cli::check_output_file(path.c_str()); });
    const Written w = write_output(path, kNew);
    EXPECT_EQ(w.status, base::EXIT_FILE);
    EXPECT_EQ(w.printed, (*c.printed ? std::string(c.printed) : "Error creating " + path) + "\n" + c.reason + "\n");
    if (*c.printed) {
      EXPECT_EQ(checked, 0);
      EXPECT_EQ(check_printed, "");
    } else {
      EXPECT_EQ(checked, base::EXIT_FILE);
      EXPECT_EQ(check_printed, w.printed);
    }
    EXPECT_EQ(folder_entries(dir), before);
    EXPECT_TRUE(folder_entries(dir + "/sub").empty());
    EXPECT_EQ(testsupport::read_file(dir + "/plain-file"), kOld);
    EXPECT_FALSE(term_blocked());
  }
  if (geteuid() != 0) {
    EXPECT_EQ(testsupport::read_file(dir + "/readonly.sid"), kOld);
  }
}

// A signal in the middle of writing is held back until the file is complete and renamed
// (or the temporary file removed), and then ends the process: the folder holds only
// out.sid, the old file or the whole new one, never a part of it.
TEST(Output, SignalDuringWriteLeavesOldOrWholeFileAndNoTemporary) {
  const std::string dir = testsupport::scratch_dir();
  const std::string out = dir + "/out.sid";
  testsupport::write_file(out, kOld);
  const size_t len = size_t{32} << 20;  // long enough (with its fsync) to be caught
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // A signal lost on the way would leave the child waiting: the alarm ends it instead.
    alarm(20);
    std::vector<uint8_t> bytes(len, 0x5a);
    const char go = 1;
    if (write(ready[1], &go, 1) != 1) _exit(1);
    cli::write_output_file(out.c_str(), bytes.data(), bytes.size());
    // The write may have been done before the signal came.
    for (;;) pause();
  }
  char go = 0;
  ASSERT_EQ(read(ready[0], &go, 1), 1);
  close(ready[0]);
  close(ready[1]);
  usleep(20000);
  kill(pid, SIGTERM);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "ended with status " << WEXITSTATUS(wstatus);
  EXPECT_EQ(WTERMSIG(wstatus), SIGTERM);
  EXPECT_EQ(folder_entries(dir), std::vector<std::string>{"out.sid"});
  const Bytes now = testsupport::read_file(out);
  if (now != kOld) {
    EXPECT_EQ(now.size(), len) << "a partial file";
    EXPECT_TRUE(std::all_of(now.begin(), now.end(), [](uint8_t b) { return b == 0x5a; }));
  }
}

}  // namespace
