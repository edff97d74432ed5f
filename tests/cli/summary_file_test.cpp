// An earlier summary.tsv merged with a rerun's rows: one row per input name, the newest
// winning, and old rows laid out in today's columns.
#include "cli/summary_file.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets the column order of the merged table; the expected results below are built on it, line
// break included.
const std::string kHeader = "file\tstatus\treason\n";

TEST(SummaryFile, RowsOfUntouchedInputsStayAndTheNewestWins) {
  struct Case {
    const char* label;
    std::string old_table;
    std::vector<std::string> new_rows;
    std::string merged;
  };
  // In the reordered case the old row "0, a.sid, 1.5" comes out as a.sid, 0 and an empty reason:
  // status is found by its heading, and seconds has no place in kHeader.
  const Case cases[] = {
      {"no earlier summary", "", {"a.sid\t0\tok\n"}, kHeader + "a.sid\t0\tok\n"},
      {"untouched rows first, then this run's",
       kHeader + "x/a.sid\t0\tok\nx/b.sid\t8\tno\n",
       {"y/b.sid\t0\tok\n", "c.sid\t1\tbad\n"},
       kHeader + "x/a.sid\t0\tok\ny/b.sid\t0\tok\nc.sid\t1\tbad\n"},
      {"of two old rows of one name the last, in the first one's place",
       kHeader + "a.sid\t8\told\nb.sid\t0\tok\nx/a.sid\t0\tnewer\n",
       {},
       kHeader + "x/a.sid\t0\tnewer\nb.sid\t0\tok\n"},
      {"old columns by name; one the old file lacks stays empty, one it has extra is dropped",
       "status\tfile\tseconds\n0\ta.sid\t1.5\n",
       {"b.sid\t0\tok\n"},
       kHeader + "a.sid\t0\t\nb.sid\t0\tok\n"},
      {"a file with no file column is no summary", "name\tstatus\na.sid\t0\n", {"b.sid\t0\tok\n"},
       kHeader + "b.sid\t0\tok\n"},
      {"short rows and blank lines", kHeader + "a.sid\n\n", {}, kHeader + "a.sid\t\t\n"},
  };
  // EXPECT lets the later cases run after a mismatch, and the label tells which one failed.
  for (const Case& c : cases)
    EXPECT_EQ(cli::merged_summary(c.old_table, kHeader, c.new_rows), c.merged) << c.label;
}

}  // namespace
