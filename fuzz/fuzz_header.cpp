// libFuzzer target for the SID header: arbitrary bytes as the image, then validation,
// the summary line and the header patching of the output copy. A refused header ends
// in fatal_error; the exit hook jumps back here instead of ending the process, which is
// sound because nothing between this frame and the stop owns anything with a
// destructor (the header code works on the fixed image buffers only).
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/report.h"
#include "driver/sidfile.h"

namespace {

std::jmp_buf stopped;

void back_to_target(int status) { std::longjmp(stopped, status + 1); }

// What the rest of the program relies on in an accepted header.
void check_accepted(const driver::SidInfo& info) {
  const bool ok = info.data_offset >= 0x76 && info.data_offset <= 0x7e &&
                  info.data_offset + info.progsize == driver::image_len &&
                  std::strlen(info.name) <= 32 && std::strlen(info.author) <= 32 &&
                  std::strlen(info.released) <= 32 && (info.init_address != 0 || info.load_address == 0);
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Only what the header code touches is reset; bytes past the end read as zero, as
  // after reading a file.
  driver::exit_status = 0;
  driver::image.fill(0);
  driver::exit_hook = back_to_target;
  const size_t len = size < driver::image.size() ? size : driver::image.size();
  if (len > 0) std::memcpy(driver::image.data(), data, len);
  driver::image_len = static_cast<int>(len);
  if (setjmp(stopped) == 0) {
    driver::parse_sid_header(driver::sid_info);
    check_accepted(driver::sid_info);
    driver::print_sid_summary(driver::sid_info);
    driver::new_image = driver::image;
    // A displacement from the input itself, so that every one gets tried.
    driver::patch_header(driver::new_image, driver::sid_info, data[len - 1]);
  }
  driver::exit_hook = nullptr;
  return 0;
}
