// Merging an earlier summary.tsv with a run's rows.
#include "cli/summary_file.h"

#include <map>
#include <set>
#include <string_view>

namespace cli {

namespace {

// Empty cells are kept, so a cell's index stays its column number: "a\t\tb" gives "a", "", "b",
// and an empty text gives one empty part.
std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const size_t end = text.find(separator);
    parts.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// Blank lines are dropped, and a last line without a line break still counts.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    if (end != 0) lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string first_cell(const std::string& row) { return row.substr(0, row.find('\t')); }

}  // namespace

std::string merged_summary(const std::string& old_table, const std::string& header,
                           const std::vector<std::string>& new_rows) {
  std::string table = header;
  // The new rows are taken to hold the input's path in their first cell; in the old table that
  // column is found by name instead.
  std::set<std::string> renewed;
  for (const std::string& row : new_rows) renewed.insert(file_name_of(first_cell(row)));

  const std::vector<std::string> old_lines = lines_of(old_table);
  // Without its line break the last column's name can match the old table's, whose lines were cut
  // at theirs.
  std::string header_line = header;
  while (!header_line.empty() && header_line.back() == '\n') header_line.pop_back();
  const std::vector<std::string> columns = split(header_line, '\t');
  if (!old_lines.empty()) {
    const std::vector<std::string> old_columns = split(old_lines[0], '\t');
    std::map<std::string, size_t> old_index;
    // Of two old columns with the same name, emplace keeps the first.
    for (size_t c = 0; c < old_columns.size(); ++c) old_index.emplace(old_columns[c], c);
    const auto file_column = old_index.find("file");
    if (file_column != old_index.end()) {
      // The last row of each name stands, in the place of that name's first row.
      std::vector<std::string> order;
      std::map<std::string, std::string> kept;
      for (size_t i = 1; i < old_lines.size(); ++i) {
        const std::vector<std::string> cells = split(old_lines[i], '\t');
        // A row too short to reach the file column gets an empty name and is dropped below.
        const std::string file = file_column->second < cells.size() ? cells[file_column->second] : "";
        const std::string name = file_name_of(file);
        if (file.empty() || renewed.count(name) != 0) continue;
        std::string row;
        for (size_t c = 0; c < columns.size(); ++c) {
          // The tab is written even when the cell is missing, which keeps later cells under their
          // headings.
          if (c > 0) row += '\t';
          const auto at = old_index.find(columns[c]);
          if (at != old_index.end() && at->second < cells.size()) row += cells[at->second];
        }
        // Old rows x/a, b, y/a give the order a, b, with a holding the y/a row.
        if (kept.count(name) == 0) order.push_back(name);
        kept[name] = row + "\n";
      }
      for (const std::string& name : order) table += kept[name];
    }
  }
  // New rows are appended unchanged, so each must bring its own line break.
  for (const std::string& row : new_rows) table += row;
  return table;
}

}  // namespace cli
