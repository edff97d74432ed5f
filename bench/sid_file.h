// Reading a tune for the benchmarks: the file's image and its header facts, as the tool
// reads them.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/report.h"
#include "relocation/sidfile.h"

namespace bench {

struct SidFile {
  std::unique_ptr<relocation::Image> image = std::make_unique<relocation::Image>();
  relocation::SidInfo info{};
};

// False with the reason in `why` when the file can't be read or its header is refused.
inline bool read_sid_file(const std::string& path, SidFile& tune, std::string& why) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    why = "cannot read " + path + "\n";
    return false;
  }
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const int len = static_cast<int>(std::min(bytes.size(), tune.image->size()));
  std::copy_n(bytes.begin(), len, tune.image->begin());
  base::Reporter report;
  try {
    relocation::parse_sid_header(report, *tune.image, len, tune.info);
  } catch (const base::Stop&) {
    why = report.text();
    return false;
  }
  return true;
}

}  // namespace bench
