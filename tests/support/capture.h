// Test helpers for code that prints to standard output (the command line's own parts):
// what a piece of code printed, captured as text.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Runs `body` with stdout redirected into a temporary file and returns what it printed.
std::string capture_stdout(const std::function<void()>& body);

// In a death test's statement: sends what the dying code prints to stdout where the
// death-test matcher looks, stderr.
void stdout_to_stderr();

}  // namespace testsupport
