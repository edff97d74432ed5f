// JSON strings for the report's records and the command line's JSON report.
#pragma once

#include <string>
#include <string_view>

#include "tunemover/diagnostic.h"

namespace base {

// `text` as a JSON string (quoted, escaped) appended to `out`. Bytes that are not UTF-8
// are taken as Latin-1, as the SID header's strings often are.
void json_string(std::string& out, std::string_view text);

}  // namespace base
