// The status's names and meanings, for people.
#include "base/status.h"

#include <cctype>
#include <string>

namespace tunemover {

const char* version() { return TUNEMOVER_VERSION_STRING; }

const char* low_code_name(int status) { return STATUS_TABLE[static_cast<std::size_t>(status & LOW_CODE_MASK)].name; }

// Builds "name (bit, bit): meaning; bit meaning"; the parentheses appear only when a bit is set.
std::string describe(int status) {
  const StatusEntry& low = STATUS_TABLE[static_cast<std::size_t>(status & LOW_CODE_MASK)];
  std::string names = low.name;
  std::string meanings = low.meaning;
  std::string bits;
  // The low code selects exactly one entry, but the entries from LOW_CODES on are independent
  // bits, so each is tested.
  for (std::size_t i = LOW_CODES; i < STATUS_TABLE.size(); ++i) {
    const StatusEntry& bit = STATUS_TABLE[i];
    if (!(status & static_cast<int>(bit.status))) continue;
    bits += bits.empty() ? "" : ", ";
    bits += bit.name;
    std::string meaning = bit.meaning;
    // The meaning now follows a semicolon, hence the small letter. The unsigned char cast matters
    // because tolower is undefined for negative values.
    meaning[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(meaning[0])));
    meanings += "; " + meaning;
  }
  if (!bits.empty()) names += " (" + bits + ")";
  return names + ": " + meanings;
}

}  // namespace tunemover
