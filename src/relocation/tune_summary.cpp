// The relocated tune's summary line. The zero page named is that of the rewritten code:
// every variable the input tune wrote, at the address the assignment gave it.
#include "relocation/tune_summary.h"

#include <cstdio>

#include "relocation/session.h"

namespace relocation {

// Each pass of the loop consumes one whole run, so neighbouring addresses share an entry and a
// lone one prints without a dash. The longest entry, such as "f0-f3", takes six bytes with its
// terminator.
std::string zero_page_ranges(const std::array<bool, 256>& used) {
  std::string text;
  for (int a = 0; a < 256; ++a) {
    if (!used[static_cast<size_t>(a)]) continue;
    int last = a;
    while (last < 255 && used[static_cast<size_t>(last + 1)]) ++last;
    char run[8];
    if (last == a)
      std::snprintf(run, sizeof run, "%02x", a);
    else
      std::snprintf(run, sizeof run, "%02x-%02x", a, last);
    if (!text.empty()) text += ' ';
    text += run;
    // The loop's own increment then goes on just past the run; a run that ends at $ff ends the
    // loop.
    a = last;
  }
  return text.empty() ? "none" : text;
}

void print_relocated_tune(Session& session, const SidInfo& sid_info, const Plan& plan, const ZpMap& zp_map,
                          const emu::Machine& machine_a) {
  std::array<bool, 256> used{};
  for (int a = 2; a < 256; ++a)
    if (machine_a.written_map[static_cast<size_t>(a)])
      used[static_cast<size_t>((a + zp_map[static_cast<size_t>(a)].disp) & 0xff)] = true;
  // The cast keeps the sum to 16 bits, which is how a move downwards works: load address $8000
  // with delta $9000 gives $11000, cut to $1000.
  const int first = static_cast<uint16_t>(sid_info.load_address + plan.delta);
  char play[8] = "none";
  // Zero means the header gives no play address, so "none" stays and nothing is moved.
  if (sid_info.play_address != 0)
    std::snprintf(play, sizeof play, "$%04x", plan.move()(sid_info.play_address));
  const std::string& added = session.remedies_added;
  session.report.as(base::Kind::info, "relocated_tune", first).print("Relocated tune: $%04x-$%04x, init $%04x, play %s, zero page %s%s%s\n", first,
                       first + sid_info.progsize - 1, plan.move()(sid_info.init_address),
                       play, zero_page_ranges(used).c_str(), added.empty() ? "" : ", needed ", added.c_str());
}

}  // namespace relocation
