// The records' names, the text they make, and their JSON form.
#include "base/diagnostic_json.h"

#include <charconv>
#include <cstdio>
#include <string>

namespace tunemover {

// The switch names each kind it handles, and a value that matches no case falls out of it to
// "info", so a caller gets a usable string either way.
const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::info: return "info";
    case Kind::detail: return "detail";
    case Kind::trace: return "trace";
    case Kind::warning: return "warning";
    case Kind::error: return "error";
    case Kind::stop: return "stop";
    case Kind::cause: return "cause";
    case Kind::hint: return "hint";
    case Kind::note: return "note";
    case Kind::verdict: return "verdict";
  }
  return "info";
}

// Every record gets a line break here, even a last one that the reporter emitted without its own,
// so the result can be one '\n' longer than the text printed.
std::string report_text(const std::vector<Diagnostic>& diagnostics) {
  std::string text;
  for (const Diagnostic& d : diagnostics) {
    text += d.text;
    text += '\n';
  }
  return text;
}

// Negative numbers and an empty remedy mean "not given", and their keys are left out; address 0 or
// frame 0 is a real value and is written. Kind, code and text are present in every object.
std::string diagnostics_json(const std::vector<Diagnostic>& diagnostics) {
  std::string out = "[";
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    const Diagnostic& d = diagnostics[i];
    out += i == 0 ? "\n" : ",\n";
    out += "  {\"kind\": ";
    base::json_string(out, kind_name(d.kind));
    out += ", \"code\": ";
    base::json_string(out, d.code);
    if (d.address >= 0) out += ", \"address\": " + std::to_string(d.address);
    if (d.subtune >= 0) out += ", \"subtune\": " + std::to_string(d.subtune);
    if (d.frame >= 0) out += ", \"frame\": " + std::to_string(d.frame);
    if (d.seconds >= 0) {
      // Not printf: a program's locale may write a decimal comma.
      char seconds[32];
      // to_chars adds no terminator, so the append below needs the end pointer it returns. Two
      // decimals are fixed: 1.5 is written as 1.50.
      const auto end = std::to_chars(seconds, seconds + sizeof seconds, d.seconds, std::chars_format::fixed, 2).ptr;
      out += ", \"seconds\": ";
      out.append(seconds, end);
    }
    if (!d.remedy.empty()) {
      out += ", \"remedy\": ";
      base::json_string(out, d.remedy);
    }
    out += ", \"text\": ";
    base::json_string(out, d.text);
    out += "}";
  }
  out += diagnostics.empty() ? "]" : "\n]";
  return out;
}

}  // namespace tunemover

namespace base {

namespace {

// The length of the UTF-8 sequence at `s` (of `n` bytes), or 0 when it is none.
std::size_t utf8_length(const unsigned char* s, std::size_t n) {
  // Lead bytes 0xc0 and 0xc1 could only start overlong forms, and those above 0xf4 would pass
  // U+10FFFF, so they count as no sequence.
  const unsigned char c = s[0];
  std::size_t length = 0;
  if (c >= 0xc2 && c <= 0xdf) length = 2;
  else if (c >= 0xe0 && c <= 0xef) length = 3;
  else if (c >= 0xf0 && c <= 0xf4) length = 4;
  // Testing the length against `n` first keeps the loop from reading past a sequence that the end
  // of the text cuts off.
  if (length == 0 || length > n) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((s[i] & 0xc0) != 0x80) return 0;
  return length;
}

}  // namespace

void json_string(std::string& out, std::string_view text) {
  out += '"';
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  // No increment in the loop header: a UTF-8 sequence advances by its whole length, anything else
  // by one byte at the bottom.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = s[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c >= 0x80) {
      // Header strings are bytes of the file: UTF-8 stays, any other byte is Latin-1.
      if (const std::size_t length = utf8_length(s + i, text.size() - i); length != 0) {
        out.append(text.data() + i, length);
        i += length;
        continue;
      }
      // Latin-1 codes equal the Unicode ones, so two bytes suffice: 0xe9 gives 0xc0 | 3 = 0xc3,
      // then 0x80 | 0x29 = 0xa9.
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

}  // namespace base
