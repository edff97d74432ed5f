// summary.tsv across runs into one folder: a batch rerun on the inputs an interrupted or
// failed run left keeps the rows of the inputs it did not touch, so the file ends up with
// one row for every input the folder holds results of.
#pragma once

#include <string>
#include <vector>

namespace cli {

// The table to write: `header`, then the rows of `old_table` (an earlier summary.tsv, ""
// if none) whose input has none of the file names of `new_rows`, then `new_rows`. An
// input's file name (its last path component) names its output in the folder, so a new
// row replaces every older row of that name; of several older rows of one name the last
// stands. Old rows are laid out in the columns of `header` by their column names (a
// column the old file lacks stays empty); an old file with no "file" column is not kept.
std::string merged_summary(const std::string& old_table, const std::string& header,
                           const std::vector<std::string>& new_rows);

}  // namespace cli
