// The closing line of a relocation that writes output: where the relocated tune sits,
// the addresses to call and the zero-page addresses it uses.
#pragma once

#include <array>
#include <string>

#include "emulator/machine.h"
#include "relocation/plan.h"
#include "relocation/sidfile.h"
#include "relocation/zp_assign.h"

namespace relocation {

struct Session;

// The set addresses as ascending runs in hex without "$": "f0-f3 f8", or "none".
std::string zero_page_ranges(const std::array<bool, 256>& used);

// "Relocated tune: $xxxx-$xxxx, init $xxxx, play $xxxx, zero page ...": the tune moved
// by `plan`, its zero page the addresses machine A's map has written, moved by `zp_map`.
void print_relocated_tune(Session& session, const SidInfo& info, const Plan& plan, const ZpMap& zp_map,
                          const emu::Machine& machine_a);

}  // namespace relocation
