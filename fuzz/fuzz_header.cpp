// libFuzzer target for the SID header: arbitrary bytes as the image, then validation,
// the summary line and the header patching of the output copy. A refused header is a
// base::Stop with codes 1-5; anything else thrown out of the header code is a crash.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/report.h"
#include "base/status.h"
#include "relocation/sidfile.h"

namespace {

using relocation::Image;
using relocation::SidInfo;

// What the rest of the program relies on in an accepted header.
void check_accepted(const SidInfo& info, int image_len) {
  const bool ok = info.data_offset >= 0x76 && info.data_offset <= 0x7e &&
                  info.data_offset + info.progsize == image_len && std::strlen(info.name) <= 32 &&
                  std::strlen(info.author) <= 32 && std::strlen(info.released) <= 32 &&
                  (info.init_address != 0 || info.load_address == 0);
  if (!ok) __builtin_trap();
}

// Fresh per input, on the heap: two 64 kB images.
struct HeaderRun {
  Image image{};  // bytes past the end read as zero, as after reading a file
  Image new_image{};
  SidInfo info{};
  base::Reporter report;  // keeps the text
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto run = std::make_unique<HeaderRun>();
  const size_t len = size < run->image.size() ? size : run->image.size();
  if (len > 0) std::memcpy(run->image.data(), data, len);
  const int image_len = static_cast<int>(len);
  try {
    relocation::parse_sid_header(run->report, run->image, image_len, run->info);
    check_accepted(run->info, image_len);
    relocation::print_sid_summary(run->report, run->info);
    run->new_image = run->image;
    // A displacement from the input itself, so that every one gets tried.
    relocation::patch_header(run->new_image, run->image, run->info, data[len - 1]);
  } catch (const base::Stop& stop) {
    if (stop.status < base::EXIT_BAD_HEADER || stop.status > base::EXIT_PSID_SPECIFIC) __builtin_trap();
  }
  return 0;
}
