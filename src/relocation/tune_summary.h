// The closing line of a relocation that writes output: where the relocated tune sits,
// the addresses to call and the zero-page addresses it uses.
#pragma once

#include <array>
#include <string>

namespace relocation {

struct Session;

// The set addresses as ascending runs in hex without "$": "f0-f3 f8", or "none".
std::string zero_page_ranges(const std::array<bool, 256>& used);

// "Relocated tune: $xxxx-$xxxx, init $xxxx, play $xxxx, zero page ..." for the session's
// relocated data.
void print_relocated_tune(Session& session);

}  // namespace relocation
