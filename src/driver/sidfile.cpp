// placeholder until the SID image lands
#include "driver/sidfile.h"
namespace driver {
void read_sid_file(const char*) {}
void parse_sid_header(SidInfo&) {}
void print_sid_summary(const SidInfo&) {}
void patch_header(std::array<uint8_t, IMAGE_SIZE>&, const SidInfo&, uint8_t) {}
}  // namespace driver
