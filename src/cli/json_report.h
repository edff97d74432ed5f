// The report of one tune as a JSON document (--report json): the status, what the
// relocation settled, and every line as a record.
#pragma once

#include <string>
#include <vector>

#include "tunemover/tunemover.h"

namespace cli {

// `output` is "" when none was named; `written` whether the output file was written.
std::string json_report(const std::string& input, const std::string& output, int status, bool written,
                        const tunemover::Placement& placement, const std::vector<tunemover::Diagnostic>& records);

}  // namespace cli
