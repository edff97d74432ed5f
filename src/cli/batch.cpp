// The batch: the folder, the signal watcher, the worker threads, the per-tune files and
// the summary. Nothing a tune does ends the batch: every exception of a tune ends that
// tune with its status, and a worker thread that can't be started leaves its share to
// the others (or to the calling thread).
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
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/cores.h"
#include "base/report.h"
#include "base/status.h"
#include "base/threads.h"
#include "cli/batch_summary.h"
#include "cli/json_report.h"
#include "cli/messages.h"
#include "cli/output.h"
#include "cli/summary_file.h"
#include "cli/tune_run.h"
#include "relocation/session.h"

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
// output stays whole without a handler; the watcher looks for its end every 50 ms. A
// second signal ends the process at once, by that signal, once the temporary files being
// written are removed. Without a thread for the watcher the signals are not held, and
// take their usual course (a write in progress still holds them while it lasts).
class SignalWatch {
 public:
  explicit SignalWatch(std::atomic<int>& caught) : caught_(caught) {
    sigemptyset(&set_);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
    std::vector<std::thread> started;
    if (base::start_thread(started, [this] { watch(); }))
      thread_ = std::move(started.front());
    else
      pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  ~SignalWatch() {
    if (!thread_.joinable()) return;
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
      if (!caught_.compare_exchange_strong(none, sig)) end_now(sig);
    }
  }

  [[noreturn]] static void end_now(int sig) {
    constexpr char SAID[] = "Interrupted again: the tunes in progress are not written.\n";
    const ssize_t said = write(STDERR_FILENO, SAID, sizeof SAID - 1);
    static_cast<void>(said);
    abandon_writes();
    std::fflush(stdout);
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
    std::_Exit(128 + sig);  // not reached: the signal's default action ends the process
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

// The summary an earlier run left in the folder, "" if none.
std::string old_summary(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "";
  std::string text;
  char chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
  std::fclose(file);
  return text;
}

int write_text(const std::string& path, const std::string& text, std::FILE* messages) {
  return write_output_file(path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size(), messages);
}

// Inputs by device and inode: an output that is one of them would replace it.
using FileId = std::pair<dev_t, ino_t>;

std::optional<FileId> file_id(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// An earlier run's output of a tune that wrote none this time: a regular file only (no
// link, device or folder of that name is touched).
void remove_stale_output(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
}

struct Batch {
  Batch(const Command& given, std::atomic<int>& signal)
      : command(given), options(given.options), dir(given.output_dir), caught(signal) {}

  const Command& command;
  tunemover::Options options;           // the command's, with each job's memory ceiling
  std::string dir;
  std::set<FileId> inputs;              // every input that exists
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
  void run_guarded(size_t i);
  void report_finished(size_t i);
  void work() {
    while (caught.load() == 0) {
      const size_t i = next.fetch_add(1);
      if (i >= rows.size()) return;
      run_guarded(i);
      report_finished(i);
    }
  }
};

// A tune ended by an exception outside its relocation (no memory for its log, say) is a
// row with the status and line that exception gives.
void Batch::run_guarded(size_t i) {
  try {
    run_one(i);
  } catch (...) {
    TuneRow& row = rows[i];
    try {
      base::Reporter said;
      row.status = relocation::stop_for_exception(said, std::current_exception());
      row.diagnostics = said.take_records();
      row.log = said.take_text();
    } catch (...) {
      row.status = base::EXIT_MEMORY;
    }
  }
}

void Batch::run_one(size_t i) {
  TuneRow& row = rows[i];
  const std::string& output = outputs[i];
  TextStream log;
  const auto start = std::chrono::steady_clock::now();
  const std::optional<FileId> output_id = output.empty() ? std::nullopt : file_id(output);
  bool written = false;
  if (output.empty()) {
    // Two inputs of one name would race for one output file.
    print_stop_lines(log.file(),
                     "Error creating " + batch_output_path(dir, row.file, options.output_kind) +
                         "\nAn earlier input of the batch has this name\n",
                     row.diagnostics);
    row.status = base::EXIT_FILE;
  } else if (output_id && inputs.count(*output_id) != 0) {
    print_stop_lines(log.file(),
                     "Error creating " + output + "\nThe output would replace the input; choose another folder.\n",
                     row.diagnostics);
    row.status = base::EXIT_FILE;
  } else {
    TuneRun run = run_tune(row.file.c_str(), output.c_str(), options, log.file());
    row.status = run.status;
    row.placement = std::move(run.result.placement);
    row.diagnostics = std::move(run.diagnostics);
    written = run.written;
    // What an earlier run wrote there would pass for this run's result.
    if (!run.written && !run.output_failed) remove_stale_output(output);
  }
  row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  row.log = log.take();
  if (output.empty()) return;  // that name's log belongs to the earlier input
  const std::string log_path = dir + "/" + file_name_of(row.file) + ".log";
  // A log may no more replace an input than an output may; the row still says why.
  if (const std::optional<FileId> log_id = file_id(log_path); log_id && inputs.count(*log_id) != 0) return;
  TextStream messages;
  if (write_text(log_path, row.log, messages.file()) != 0) {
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

constexpr std::size_t MIB = std::size_t{1} << 20;

// Half of the machine's memory, or what one relocation may take if that can't be read.
std::size_t default_budget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return tunemover::Options{}.memory_limit;
  return static_cast<std::size_t>(pages) / 2 * static_cast<std::size_t>(page_size);
}

// Each job's share of the batch's budget: at most a single run's ceiling unless the
// budget was given, and at least a MiB.
std::size_t job_memory_limit(const Command& command, int threads) {
  const std::size_t budget = command.memory_mib > 0 ? command.memory_mib * MIB : default_budget();
  std::size_t share = budget / static_cast<std::size_t>(threads);
  if (command.memory_mib == 0) share = std::min(share, tunemover::Options{}.memory_limit);
  return std::max(share, MIB);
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
    if (const std::optional<FileId> id = file_id(input)) batch.inputs.insert(*id);
  }
  batch.done.assign(batch.rows.size(), 0);
  const int threads = thread_count(command.jobs, batch.rows.size());
  batch.options.memory_limit = job_memory_limit(command, threads);

  {
    const SignalWatch watch(caught);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
      if (!base::start_thread(workers, [&batch] { batch.work(); })) break;
    if (workers.empty()) batch.work();
    for (std::thread& worker : workers) worker.join();
    if (batch.progress) std::fputs("\r\033[K", stderr);

    // Only the tunes that were finished count: after a signal, those not started are left out.
    batch.rows.resize(batch.printed);
    if (batch.rows.size() < command.inputs.size())
      std::printf("Interrupted by signal %d: %zu of %zu tunes not relocated.\n", caught.load(),
                  command.inputs.size() - batch.rows.size(), command.inputs.size());
    std::fputs(closing_count(batch.rows).c_str(), stdout);
    std::vector<std::string> new_rows;
    for (const TuneRow& row : batch.rows) new_rows.push_back(tsv_row(row));
    const std::string table = merged_summary(old_summary(batch.dir + "/summary.tsv"), tsv_header(), new_rows);
    int status = batch_status(batch.rows);
    if (write_text(batch.dir + "/summary.tsv", table, stdout) != 0 && (status & LOW_CODE) == 0)
      status |= base::EXIT_FILE;
    std::fflush(stdout);
    return {status, caught.load()};
  }
}

}  // namespace cli
