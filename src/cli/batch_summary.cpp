// Rows, reasons and counts of a batch.
#include "cli/batch_summary.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "base/status.h"

namespace cli {

namespace {

// Turns the status and diagnostics of finished tunes into text: a console line and a table row per
// tune, then the closing count and exit status of the batch. Both row forms take their reason from
// row_reason, which gets it from reason_of; the count and the exit status look at the statuses
// alone. A status has two parts: the low four bits, cut out with this mask, hold one code from 0
// to 15, and the higher bits are independent flags, so 18 is code 2 with flag 16. Nothing here
// changes a row or keeps state between calls.
constexpr int LOW_CODE = 15;

bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

using tunemover::Diagnostic;
using tunemover::Kind;

// What a failed verification found, said with the subtune and the time.
bool explains_verification(const Diagnostic& d) {
  // A code added here also needs a branch in explanation(), unless its text already names the
  // subtune and time.
  return d.code == "wrong_sid_state" || d.code == "player_check_different" || d.code == "player_check_refused" ||
         d.code == "main_loop_mismatch" || d.code == "verify_run_stopped";
}

std::string explanation(const Diagnostic& d) {
  char text[96];
  if (d.code == "wrong_sid_state") {
    // A negative frame marks a mismatch found after init, before any frame was played.
    if (d.frame >= 0)
      std::snprintf(text, sizeof text, "Wrong SID state! subtune %d at frame %ld: $%04x", d.subtune, d.frame, d.address);
    else
      std::snprintf(text, sizeof text, "Wrong SID state! subtune %d after init: $%04x", d.subtune, d.address);
    return text;
  }
  if (d.code == "main_loop_mismatch" || d.code == "verify_run_stopped") {
    std::snprintf(text, sizeof text, "Verification of subtune %d: ", d.subtune);
    return text + d.text;
  }
  return d.text;  // the player check's lines name the subtune and the time
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sum on the left avoids an unsigned wrap when the part is longer than the text; an empty
  // part matches any text.
  for (size_t i = 0; i + part.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < part.size() && lower(text[i + j]) == lower(part[j])) ++j;
    if (j == part.size()) return true;
  }
  return false;
}

std::string without_period(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// Tabs and line breaks would break the table's rows.
std::string cell(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return out;
}

// The digits are a minimum width, filled with zeros: hex(0x3e, 4) gives $003e.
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
  // A log that couldn't be written adds its reason after the tune's own instead of replacing it.
  if (row.log_error.empty()) return reason_of(row.diagnostics);
  return reason_of(row.diagnostics) + "; " + reason_of(row.log_error);
}

}  // namespace

std::string reason_of(const std::vector<Diagnostic>& records) {
  std::string reason;
  // The size stands for "no stop found". The search runs backwards, so the last stop wins.
  size_t stop = records.size();
  for (size_t i = records.size(); i-- > 0;)
    if (records[i].kind == Kind::stop) {
      stop = i;
      break;
    }
  const auto first_explanation = [&]() -> const Diagnostic* {
    for (const Diagnostic& d : records)
      if (explains_verification(d)) return &d;
    return nullptr;
  };
  if (stop < records.size()) {
    const Diagnostic& d = records[stop];
    // A failed verification's stop gives way to the first record that tells what differed; without
    // one, the stop's own text is used.
    const Diagnostic* why = d.code == "verification_failed" ? first_explanation() : nullptr;
    if (why != nullptr) {
      reason = explanation(*why);
    } else {
      constexpr std::string_view FATAL = "Fatal Error: ";
      reason = starts_with(d.text, FATAL) ? d.text.substr(FATAL.size()) : d.text;
      // Causes count only after the chosen stop: stop A followed by causes B and C reads "A: B:
      // C".
      for (size_t j = stop + 1; j < records.size(); ++j)
        if (records[j].kind == Kind::cause && !records[j].text.empty()) reason += ": " + records[j].text;
    }
  } else if (const Diagnostic* why = first_explanation()) {
    reason = explanation(*why);
  } else {
    // With neither a stop nor a verification finding, the last verdict with text is taken, then
    // the last record of any kind with text. If there is none, the reason stays empty.
    for (size_t i = records.size(); i-- > 0 && reason.empty();)
      if (records[i].kind == Kind::verdict) reason = records[i].text;
    for (size_t i = records.size(); i-- > 0 && reason.empty();)
      if (!records[i].text.empty()) reason = records[i].text;
  }
  std::vector<std::string> remedies;
  for (const Diagnostic& d : records) {
    if (d.remedy.empty() || contains_ignoring_case(reason, d.remedy)) continue;
    bool seen = false;
    // Repeated remedies are kept once, in the order they first appear.
    for (const std::string& r : remedies) seen = seen || r == d.remedy;
    if (!seen) remedies.push_back(d.remedy);
  }
  if (remedies.empty()) return reason;
  // Dropping the period lets the remedies follow on: "No room." and "use X" give "No room; use X".
  reason = without_period(reason);
  for (const std::string& r : remedies) reason += "; " + r;
  return reason;
}

std::string bit_names(int status, const char* separator) {
  std::string names;
  // The names are matched to the bits by index, so both arrays must keep the same order; a bit not
  // in the table is left out.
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
         "seconds\n";
}

// The cells must follow the order of tsv_header. A value that isn't known still adds an empty
// cell, so later columns don't shift.
std::string tsv_row(const TuneRow& row) {
  const tunemover::Placement& p = row.placement;
  std::string out = cell(row.file);
  // The tab is joined on after cell() has cleaned the value, or it would become a space too.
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
  // Code 0 counts as relocated even with flags set: status 16 is counted here and again in its
  // flag's line.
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
    // The first nonzero code in row order is kept, since combining codes 1 and 2 would give 3, a
    // different code. The flags do combine: 16, 3 and 37 give flags 48 and code 3, so 51.
    if (low == 0) low = row.status & LOW_CODE;
  }
  return bits | low;
}

}  // namespace cli
