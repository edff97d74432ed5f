// placeholder until the pipeline lands
#include "driver/pipeline.h"
#include "driver/report.h"
namespace driver {
void run_pipeline(const char*) { end_process(exit_status); }
}  // namespace driver
