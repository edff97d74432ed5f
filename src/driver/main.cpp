// Program entry: options, input file, then the relocation pipeline.
#include "driver/options.h"
#include "driver/pipeline.h"
#include "driver/sidfile.h"

int main(int argc, char** argv) {
  const driver::FileArguments files = driver::parse_options(argc, argv);
  driver::read_sid_file(files.input);
  driver::parse_sid_header(driver::sid_info);
  driver::print_sid_summary(driver::sid_info);
  driver::run_pipeline(files.output);
}
