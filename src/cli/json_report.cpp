// One tune's JSON document.
#include "cli/json_report.h"

#include "base/diagnostic_json.h"
#include "base/status.h"

namespace cli {

namespace {

// The comma goes before each element but the first, so {2, 3} gives "[2, 3]" and an empty vector
// "[]". to_string takes each byte as an integer, so it prints as a number, not a character.
std::string numbers(const std::vector<uint8_t>& values) {
  std::string out = "[";
  for (size_t i = 0; i < values.size(); ++i) out += (i == 0 ? "" : ", ") + std::to_string(values[i]);
  return out + "]";
}

}  // namespace

// Builds the text by hand in a fixed key order. Keys that depend on a flag in the placement are
// left out, not written as zero, when it is unset, so a reader must test for them.
std::string json_report(const std::string& input, const std::string& output, int status, bool written,
                        const tunemover::Placement& p, const std::vector<tunemover::Diagnostic>& records) {
  std::string out = "{\n  \"tunemover\": ";
  base::json_string(out, tunemover::version());
  out += ",\n  \"input\": ";
  base::json_string(out, input);
  out += ",\n  \"output\": ";
  base::json_string(out, output);
  out += ",\n  \"status\": " + std::to_string(status) + ",\n  \"code\": ";
  base::json_string(out, tunemover::low_code_name(status));
  out += ",\n  \"bits\": [";
  // Tracks the first name written, not index 0, because the lowest bits may be unset.
  bool first = true;
  for (size_t b = 0; b < base::STATUS_BITS.size(); ++b) {
    if (!(status & base::STATUS_BITS[b])) continue;
    out += first ? "" : ", ";
    base::json_string(out, base::STATUS_BIT_NAMES[b]);
    first = false;
  }
  out += "],\n  \"written\": ";
  out += written ? "true" : "false";
  if (p.header_read) out += ",\n  \"subtunes\": " + std::to_string(p.subtunes);
  if (p.range_fixed) {
    // JSON has no hexadecimal numbers, so addresses appear in decimal: $1000 is 4096.
    out += ",\n  \"source\": [" + std::to_string(p.source_first) + ", " + std::to_string(p.source_last) + "]";
    out += ",\n  \"destination\": [" + std::to_string(p.dest_first) + ", " + std::to_string(p.dest_last) + "]";
    out += ",\n  \"init\": " + std::to_string(p.init) + ",\n  \"play\": " + std::to_string(p.play);
  }
  if (p.zp_assigned) out += ",\n  \"zp_old\": " + numbers(p.zp_old) + ",\n  \"zp_new\": " + numbers(p.zp_new);
  out += ",\n  \"diagnostics\": ";
  // The loop below steps by 3, past the line break and the two blanks just inserted.
  std::string list = tunemover::diagnostics_json(records);
  // One level deeper than the array's own indentation.
  for (size_t at = 0; (at = list.find('\n', at)) != std::string::npos; at += 3) list.insert(at + 1, "  ");
  out += list;
  return out + "\n}\n";
}

}  // namespace cli
