// The batch: the folder, the signal watcher, the worker threads, the per-tune files and
// the summary.
#include "cli/batch.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

#include "base/cores.h"
#include "base/status.h"
#include "cli/batch_summary.h"
#include "cli/json_report.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/tune_run.h"

namespace cli {

namespace {

constexpr int LOW_CODE = 15;

// What a stream collects, for messages that become a log.
class TextStream {
 public:
  TextStream() : file_(open_memstream(&data_, &size_)) {
    if (file_ == nullptr) throw std::bad_alloc();
  }
  ~TextStream() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;
  std::FILE* file() { return file_; }
  std::string take() {
    std::fclose(file_);
    file_ = nullptr;
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  std::FILE* file_;
};

// Holds SIGINT, SIGTERM and SIGHUP in this thread and in every thread started while it
// lives, and has a thread of its own take them: the first one caught is kept in
// `caught`. A held signal can't end the process halfway through a write, so every
// output stays whole without a handler; the watcher looks for its end every 50 ms.
class SignalWatch {
 public:
  explicit SignalWatch(std::atomic<int>& caught) : caught_(caught) {
    sigemptyset(&set_);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    thread_ = std::thread([this] { watch(); });
  }
  ~SignalWatch() {
    ending_ = true;
    thread_.join();
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  void watch() {
    const timespec wait{0, 50'000'000};
    while (!ending_) {
      const int sig = sigtimedwait(&set_, nullptr, &wait);
      if (sig <= 0) continue;
      int none = 0;
      caught_.compare_exchange_strong(none, sig);
    }
  }

  std::atomic<int>& caught_;
  std::atomic<bool> ending_{false};
  sigset_t set_;
  sigset_t old_;
  std::thread thread_;
};

std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder exists afterwards, or the reason is printed as for a file.
int make_folder(const char* dir) {
  struct stat st {};
  if (stat(dir, &st) == 0 && S_ISDIR(st.st_mode)) return 0;
  if (mkdir(dir, 0777) == 0) return 0;
  std::printf("Error creating %s\n%s\n", dir, std::strerror(errno));
  return base::EXIT_FILE;
}

int write_text(const std::string& path, const std::string& text, std::FILE* messages) {
  return write_output_file(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), messages);
}

struct Batch {
  Batch(const Command& given, std::atomic<int>& signal) : command(given), dir(given.output_dir), caught(signal) {}

  const Command& command;
  std::string dir;
  std::vector<TuneRow> rows;
  std::vector<std::string> outputs;     // per tune; "" when an earlier input has its name
  std::vector<char> done;               // per tune, under `lock`
  std::atomic<size_t> next{0};          // the next tune to start
  std::atomic<int>& caught;             // a signal: start no further tune
  bool progress = false;                // stderr is a terminal
  std::mutex lock;                      // stdout, stderr, `done` and the counters below
  size_t finished = 0;
  size_t printed = 0;

  void run_one(size_t i);
  void report_finished(size_t i);
  void work() {
    while (caught.load() == 0) {
      const size_t i = next.fetch_add(1);
      if (i >= rows.size()) return;
      run_one(i);
      report_finished(i);
    }
  }
};

void Batch::run_one(size_t i) {
  TuneRow& row = rows[i];
  const std::string& output = outputs[i];
  TextStream log;
  const auto start = std::chrono::steady_clock::now();
  bool written = false;
  if (output.empty()) {
    // Two inputs of one name would race for one output file.
    print_stop_lines(log.file(),
                     "Error creating " + batch_output_path(dir, row.file, command.options.output_kind) +
                         "\nAn earlier input of the batch has this name\n",
                     row.diagnostics);
    row.status = base::EXIT_FILE;
  } else {
    TuneRun run = run_tune(row.file.c_str(), output.c_str(), command.options, log.file());
    row.status = run.status;
    row.placement = std::move(run.result.placement);
    row.diagnostics = std::move(run.diagnostics);
    written = !run.result.output.empty() && (run.status & LOW_CODE) != base::EXIT_FILE;
  }
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  row.log = log.take();
  if (output.empty()) return;  // that name's log belongs to the earlier input
  TextStream messages;
  if (write_text(dir + "/" + file_name_of(row.file) + ".log", row.log, messages.file()) != 0) {
    Captured ignored;  // the lines are the row's, not the log's
    print_stop_lines(ignored.file(), messages.take(), row.log_error);
    if ((row.status & LOW_CODE) == 0) row.status |= base::EXIT_FILE;
  }
  if (!command.json) return;
  TextStream json_messages;
  const std::string json = json_report(row.file, output, row.status, written, row.placement, row.diagnostics);
  if (write_text(dir + "/" + file_name_of(row.file) + ".json", json, json_messages.file()) != 0) {
    Captured ignored;
    print_stop_lines(ignored.file(), json_messages.take(), row.log_error);
    if ((row.status & LOW_CODE) == 0) row.status |= base::EXIT_FILE;
  }
}

void Batch::report_finished(size_t i) {
  const std::lock_guard<std::mutex> hold(lock);
  done[i] = 1;
  finished += 1;
  if (progress) std::fputs("\r\033[K", stderr);
  for (; printed < rows.size() && done[printed]; ++printed) std::fputs(row_line(rows[printed]).c_str(), stdout);
  if (progress) {
    std::fflush(stdout);
    const int width = static_cast<int>(std::to_string(rows.size()).size());
    std::fprintf(stderr, "[%*zu/%zu] %s", width, finished, rows.size(), file_name_of(rows[i].file).c_str());
    std::fflush(stderr);
  }
}

int thread_count(int jobs, size_t tunes) {
  unsigned n = static_cast<unsigned>(jobs > 0 ? jobs : base::usable_cores());
  if (n == 0) n = 1;
  if (n > tunes) n = static_cast<unsigned>(tunes);
  return static_cast<int>(n);
}

}  // namespace

std::string batch_output_path(const std::string& dir, const std::string& input, tunemover::OutputKind kind) {
  std::filesystem::path name = file_name_of(input);
  if (kind == tunemover::OutputKind::prg) name.replace_extension(".prg");
  if (kind == tunemover::OutputKind::bin) name.replace_extension(".bin");
  return dir + "/" + name.string();
}

BatchEnd run_batch(const Command& command) {
  if (const int status = make_folder(command.output_dir); status != 0) return {status, 0};
  std::atomic<int> caught{0};
  Batch batch(command, caught);
  batch.progress = isatty(STDERR_FILENO) != 0;
  std::set<std::string> taken;
  for (const char* input : command.inputs) {
    batch.rows.emplace_back().file = input;
    std::string output = batch_output_path(batch.dir, input, command.options.output_kind);
    batch.outputs.push_back(taken.insert(output).second ? output : "");
  }
  batch.done.assign(batch.rows.size(), 0);

  {
    const SignalWatch watch(caught);
    std::vector<std::thread> workers;
    const int threads = thread_count(command.jobs, batch.rows.size());
    for (int t = 0; t < threads; ++t) workers.emplace_back([&batch] { batch.work(); });
    for (std::thread& worker : workers) worker.join();
    if (batch.progress) std::fputs("\r\033[K", stderr);

    // Only the tunes that were finished count: after a signal, those not started are left out.
    batch.rows.resize(batch.printed);
    if (batch.rows.size() < command.inputs.size())
      std::printf("Interrupted by signal %d: %zu of %zu tunes not relocated.\n", caught.load(),
                  command.inputs.size() - batch.rows.size(), command.inputs.size());
    std::fputs(closing_count(batch.rows).c_str(), stdout);
    std::string table = tsv_header();
    for (const TuneRow& row : batch.rows) table += tsv_row(row);
    int status = batch_status(batch.rows);
    if (write_text(batch.dir + "/summary.tsv", table, stdout) != 0 && (status & LOW_CODE) == 0)
      status |= base::EXIT_FILE;
    std::fflush(stdout);
    return {status, caught.load()};
  }
}

}  // namespace cli
