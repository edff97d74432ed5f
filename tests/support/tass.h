// 6502 fixtures written as 64tass source: assembled at test time, so that no offset is
// counted by hand. Tests that need one skip without 64tass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// The bytes `source` assembles to (64tass -b: no load address in front), or nothing
// when there is no 64tass. A source that does not assemble fails the test.
std::optional<std::vector<uint8_t>> assemble(const std::string& source);

}  // namespace testsupport

// Skips the test when 64tass is missing; else `bytes` holds the assembly.
#define TM_ASSEMBLE_OR_SKIP(bytes, source)                        \
  const auto bytes##_assembled = testsupport::assemble(source);   \
  if (!bytes##_assembled) GTEST_SKIP() << "no 64tass";             \
  const std::vector<uint8_t>& bytes = *bytes##_assembled
