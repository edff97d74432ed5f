// Output kinds. A program file is what a C64 loads to the address in its first two bytes;
// a SID file whose header's load address is 0 already holds exactly that behind its
// header.
#include "relocation/output_kind.h"

#include <cctype>
#include <filesystem>
#include <string>

namespace relocation {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<OutputKind> output_kind_named(std::string_view name) {
  const std::string kind = lower(name);
  if (kind == "sid") return OutputKind::sid;
  if (kind == "prg") return OutputKind::prg;
  if (kind == "bin") return OutputKind::bin;
  return std::nullopt;
}

OutputKind output_kind_for(std::string_view file_name, std::optional<OutputKind> forced) {
  if (forced) return *forced;
  const std::string extension = lower(std::filesystem::path(file_name).extension().string());
  if (extension == ".prg") return OutputKind::prg;
  if (extension == ".bin") return OutputKind::bin;
  return OutputKind::sid;
}

std::vector<uint8_t> output_bytes(OutputKind kind, std::span<const uint8_t> sid_file) {
  if (kind == OutputKind::sid) return {sid_file.begin(), sid_file.end()};
  size_t data = static_cast<size_t>(sid_file[6] << 8 | sid_file[7]);
  uint16_t load = static_cast<uint16_t>(sid_file[8] << 8 | sid_file[9]);
  if (load == 0) {
    load = static_cast<uint16_t>(sid_file[data] | sid_file[data + 1] << 8);
    data += 2;
  }
  std::vector<uint8_t> out;
  if (kind == OutputKind::prg) out = {static_cast<uint8_t>(load & 0xff), static_cast<uint8_t>(load >> 8)};
  out.insert(out.end(), sid_file.begin() + static_cast<std::ptrdiff_t>(data), sid_file.end());
  return out;
}

}  // namespace relocation
