// Golden text for end-to-end runs: a run's whole stdout compared with a file in
// tests/cli/golden/. Setting TUNEMOVER_UPDATE_GOLDEN=1 rewrites the files from the
// actual output instead (check the text by hand before committing it).
#pragma once

#include <string>

namespace testsupport {

// Path of golden file `name` in the source tree.
std::string golden_path(const std::string& name);

// Compares `actual` with golden file `name` (a gtest failure with both texts when they
// differ or the file is missing).
void expect_golden(const std::string& name, const std::string& actual);

}  // namespace testsupport
