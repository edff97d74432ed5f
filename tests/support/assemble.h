// 6502 fixtures written as 64tass source in the tests themselves: assembled at run time
// into the program bytes and the labels, so that no test counts offsets by hand.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Assembled {
  uint16_t load_address;  // of the first byte: the source's first `* =`
  std::vector<uint8_t> bytes;
  std::map<std::string, uint16_t> labels;
  uint16_t at(const std::string& label) const { return labels.at(label); }
  // The byte at `address` of the program.
  uint8_t byte(uint16_t address) const { return bytes.at(static_cast<size_t>(address - load_address)); }
};

// Nothing when the build found no 64tass (the caller skips); a source that does not
// assemble fails the test with the assembler's messages.
std::optional<Assembled> assemble(const std::string& source);

}  // namespace testsupport
