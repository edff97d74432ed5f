// Relocating one tune to two places at once with the library: page $10 with the default
// zero page, and page $c0 with its zero page in $f0-$ff, each on a thread of its own.
//   c++ -std=c++20 two_threads.cpp $(pkg-config --cflags --libs tunemover)
//   ./a.out tune.sid        # writes tune-1000.sid and tune-c000.sid
#include <tunemover/tunemover.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Job {
  tunemover::Options options;
  std::string path;
  tunemover::Result result;
};

// The line that says how it ended: the stop, else the verdict.
std::string outcome(const tunemover::Result& result) {
  std::string verdict;
  for (const tunemover::Diagnostic& d : result.diagnostics) {
    if (d.kind == tunemover::Kind::stop) return d.text;
    if (d.kind == tunemover::Kind::verdict) verdict = d.text;
  }
  return verdict;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TUNE.sid\n", argv[0]);
    return 2;
  }
  const std::string in = argv[1];
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "can't read %s\n", in.c_str());
    return 2;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  const std::string stem = in.size() > 4 && in.ends_with(".sid") ? in.substr(0, in.size() - 4) : in;

  Job jobs[] = {{.options = {.page = 0x10}, .path = stem + "-1000.sid", .result = {}},
                {.options = {.page = 0xc0, .zp_first = 0xf0, .zp_last = 0xff},
                 .path = stem + "-c000.sid",
                 .result = {}}};
  {
    std::vector<std::jthread> threads;  // joined at the end of this block
    for (Job& job : jobs)
      threads.emplace_back([&job, &bytes] { job.result = tunemover::relocate(bytes, job.options); });
  }

  std::printf("tunemover %s\n", tunemover::version());
  bool all_done = true;
  for (const Job& job : jobs) {
    const std::vector<uint8_t>& out = job.result.output;
    if (!out.empty() && !std::ofstream(job.path, std::ios::binary)
                             .write(reinterpret_cast<const char*>(out.data()),
                                    static_cast<std::streamsize>(out.size()))) {
      std::fprintf(stderr, "can't write %s\n", job.path.c_str());
      all_done = false;
    }
    std::printf("%s: status %d: %s\n", job.path.c_str(), job.result.status, outcome(job.result).c_str());
    all_done = all_done && job.result.status == 0;
  }
  return all_done ? 0 : 1;
}
