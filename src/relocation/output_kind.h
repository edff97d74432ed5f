// The kinds of output file: which one a name or an option asks for, and the bytes of
// each, made from the relocated SID file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tunemover/tunemover.h"

namespace relocation {

using tunemover::OutputKind;

// "sid", "prg" or "bin", in any case; nothing for any other text.
std::optional<OutputKind> output_kind_named(std::string_view name);

// The kind `forced` names if given, else the one the file name's extension names (".prg",
// ".bin", in any case); any other name is a SID file.
OutputKind output_kind_for(std::string_view file_name, std::optional<OutputKind> forced);

// The output of `kind` for `sid_file`, a relocated SID file whose header has been
// accepted: the file itself, its program data behind the load address, or the data alone.
std::vector<uint8_t> output_bytes(OutputKind kind, std::span<const uint8_t> sid_file);

}  // namespace relocation
