// Test helpers for code that prints: standard output of a piece of code captured as
// text, and a fresh analysis state (status table, empty constraint store, no arenas)
// for the tracking and solver tests, which share process-wide tables.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace testsupport {

// Runs `body` with stdout redirected into a temporary file and returns what it printed.
std::string capture_stdout(const std::function<void()>& body);

// In a death test's statement: sends what the dying code prints to stdout where the
// death-test matcher looks, stderr.
void stdout_to_stderr();

// Releases whatever an earlier test left (arenas, constraints, status table) and starts
// an analysis of `size` program bytes loaded at `load_address`, relocating the pages
// `first_page`-`last_page`, with analysing on, verbosity 0 and zero-page relocation on.
void fresh_analysis(uint16_t load_address, uint16_t size, uint8_t first_page, uint8_t last_page);

}  // namespace testsupport
