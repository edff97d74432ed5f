// Rows, reasons and counts of a batch.
#include "cli/batch_summary.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "base/status.h"

namespace cli {

namespace {

constexpr int LOW_CODE = 15;

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// Tabs and line breaks would break the table's rows.
std::string cell(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

std::string hex(int value, int digits) {
  char text[8];
  std::snprintf(text, sizeof text, "$%0*x", digits, value);
  return text;
}

std::string zp_list(const std::vector<uint8_t>& addresses) {
  std::string out;
  for (uint8_t a : addresses) {
    char text[4];
    std::snprintf(text, sizeof text, "%02x", a);
    if (!out.empty()) out += ' ';
    out += text;
  }
  return out;
}

std::string row_reason(const TuneRow& row) {
  if (row.log_error.empty()) return reason_of(row.log);
  return reason_of(row.log) + "; " + reason_of(row.log_error);
}

}  // namespace

std::string reason_of(const std::string& log) {
  std::vector<std::string_view> lines = lines_of(log);
  // With --auto the reason is the last try's, whose lines follow the last "Retrying with".
  for (size_t i = lines.size(); i-- > 0;)
    if (starts_with(lines[i], "Retrying with ")) {
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      break;
    }
  constexpr std::array<std::string_view, 3> STOPS = {"Fatal Error: ", "Error reading ", "Error creating "};
  for (size_t i = lines.size(); i-- > 0;) {
    for (std::string_view stop : STOPS) {
      if (!starts_with(lines[i], stop)) continue;
      std::string reason(stop == STOPS[0] ? lines[i].substr(stop.size()) : lines[i]);
      for (size_t j = i + 1; j < lines.size(); ++j)
        if (!lines[j].empty()) reason += ": " + std::string(lines[j]);
      return reason;
    }
  }
  for (std::string_view line : lines)
    if (starts_with(line, "Wrong SID state! ")) return std::string(line);
  for (size_t i = lines.size(); i-- > 0;)
    if (starts_with(lines[i], "Relocation ")) return std::string(lines[i]);
  for (size_t i = lines.size(); i-- > 0;)
    if (!lines[i].empty()) return std::string(lines[i]);
  return "";
}

std::string bit_names(int status, const char* separator) {
  std::string names;
  for (size_t b = 0; b < base::STATUS_BITS.size(); ++b) {
    if (!(status & base::STATUS_BITS[b])) continue;
    if (!names.empty()) names += separator;
    names += base::STATUS_BIT_NAMES[b];
  }
  return names;
}

std::string row_line(const TuneRow& row) {
  char head[32];
  std::snprintf(head, sizeof head, "%3d %-14s ", row.status, base::LOW_CODE_NAMES[row.status & LOW_CODE]);
  std::string line = head + row.file + ": " + row_reason(row);
  if (const std::string bits = bit_names(row.status, ", "); !bits.empty()) line += " (" + bits + ")";
  return line + "\n";
}

std::string tsv_header() {
  return "file\tstatus\tcode\tbits\treason\tsource\tdestination\tinit\tplay\tzp_old\tzp_new\tsubtunes\t"
         "remedies\tseconds\n";
}

std::string tsv_row(const TuneRow& row) {
  const tunemover::Placement& p = row.placement;
  std::string out = cell(row.file);
  const auto add = [&out](const std::string& value) { out += '\t' + cell(value); };
  add(std::to_string(row.status));
  add(base::LOW_CODE_NAMES[row.status & LOW_CODE]);
  add(bit_names(row.status, ","));
  add(row_reason(row));
  add(p.range_fixed ? hex(p.source_first, 4) + "-" + hex(p.source_last, 4) : "");
  add(p.range_fixed ? hex(p.dest_first, 4) + "-" + hex(p.dest_last, 4) : "");
  add(p.range_fixed ? hex(p.init, 4) : "");
  add(p.range_fixed && p.play != 0 ? hex(p.play, 4) : "");
  add(p.zp_assigned ? zp_list(p.zp_old) : "");
  add(p.zp_assigned ? zp_list(p.zp_new) : "");
  add(p.header_read ? std::to_string(p.subtunes) : "");
  add(row.remedies);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", row.seconds);
  add(seconds);
  return out + "\n";
}

std::string closing_count(const std::vector<TuneRow>& rows) {
  std::array<int, 16> per_code{};
  std::array<int, base::STATUS_BITS.size()> per_bit{};
  for (const TuneRow& row : rows) {
    per_code[static_cast<size_t>(row.status & LOW_CODE)] += 1;
    for (size_t b = 0; b < per_bit.size(); ++b)
      if (row.status & base::STATUS_BITS[b]) per_bit[b] += 1;
  }
  const int relocated = per_code[0];
  char line[96];
  std::snprintf(line, sizeof line, "%d tunes: %d relocated, %d failed\n", static_cast<int>(rows.size()),
                relocated, static_cast<int>(rows.size()) - relocated);
  std::string out = line;
  for (size_t code = 1; code < per_code.size(); ++code) {
    if (per_code[code] == 0) continue;
    std::snprintf(line, sizeof line, "  %-14s %d\n", base::LOW_CODE_NAMES[code], per_code[code]);
    out += line;
  }
  for (size_t b = 0; b < per_bit.size(); ++b) {
    if (per_bit[b] == 0) continue;
    std::snprintf(line, sizeof line, "  %-14s %d\n", base::STATUS_BIT_NAMES[b], per_bit[b]);
    out += line;
  }
  return out;
}

int batch_status(const std::vector<TuneRow>& rows) {
  int bits = 0;
  int low = 0;
  for (const TuneRow& row : rows) {
    bits |= row.status & ~LOW_CODE;
    if (low == 0) low = row.status & LOW_CODE;
  }
  return bits | low;
}

}  // namespace cli
