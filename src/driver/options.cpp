// placeholder until the command line lands
#include "driver/options.h"
#include <cstdlib>
namespace driver {
FileArguments parse_options(int argc, char** argv) {
  if (argc != 3) std::exit(0);
  return {argv[1], argv[2]};
}
void print_usage() { std::exit(0); }
void print_version() { std::exit(0); }
}  // namespace driver
