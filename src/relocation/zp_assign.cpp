// Zero-page address assignment. Classes come from a union-find in which the smaller
// root always wins, so every address's representative is the lowest member of its class;
// placement then walks the representatives upwards and takes the first base where the
// whole pattern of the class, gaps included, lands on vacant addresses. Addresses that
// stay where they are still hold the tune's values there, so none of them is vacant.
#include "relocation/zp_assign.h"

#include <algorithm>
#include <vector>

#include "base/status.h"
#include "emulator/machine.h"

namespace relocation {

using tracking::mask_has;

namespace {

// Follows the parent links to the address that is its own parent, and shortens the path on the way
// by pointing each visited address at its grandparent. Since join links a larger root below a
// smaller one, links lead downwards and the walk ends.
uint8_t find_root(std::array<uint8_t, 256>& parent, uint8_t a) {
  while (parent[a] != a) {
    parent[a] = parent[parent[a]];
    a = parent[a];
  }
  return a;
}

void join(std::array<uint8_t, 256>& parent, uint8_t a, uint8_t b) {
  const uint8_t ra = find_root(parent, a);
  const uint8_t rb = find_root(parent, b);
  if (ra < rb)
    parent[rb] = ra;
  else if (rb < ra)
    parent[ra] = rb;
}

// One program byte can take only one displacement, so the addresses it stands for have to move
// together. Each byte marked both zero-page and relocated joins the addresses in its mask, and
// bytes that share an address chain their classes: masks {f0, f2} and {f2, f5} give one class with
// f0 as its representative. An address in no such mask stays a class of its own.
void build_classes(ZpMap& zp_map, const tracking::Facts& facts) {
  std::array<uint8_t, 256> parent{};
  for (int a = 0; a < 256; ++a) parent[static_cast<size_t>(a)] = static_cast<uint8_t>(a);
  constexpr uint8_t relocated_zp = tracking::STATUS_RELOC | tracking::STATUS_ZP;
  for (int offset = 0; offset < facts.progsize + 2; ++offset) {
    const tracking::ByteStatus& status = facts.status_table[offset];
    if ((status.status_bits & relocated_zp) != relocated_zp) continue;
    int first = -1;
    for (int a = 0; a < 256; ++a) {
      if (!mask_has(status, a)) continue;
      if (first < 0)
        first = a;
      else
        join(parent, static_cast<uint8_t>(first), static_cast<uint8_t>(a));
    }
  }
  // Stores the final roots, so that later steps compare representatives without walking the links.
  for (int a = 0; a < 256; ++a)
    zp_map[static_cast<size_t>(a)].rep = find_root(parent, static_cast<uint8_t>(a));
}

// Tries the class with its representative at `base`, the other members keeping their distance from
// it. The scan can start at `rep` because that is the lowest member. Targets wrap at the end of
// the zero page: with base $fe, a member four above the representative lands on $02, which has to
// be vacant and at or above that member's floor like any other target.
bool class_fits(const ZpMap& zp_map, int rep, int base, const ZpFloors& floors) {
  for (int m = rep; m < 256; ++m) {
    if (zp_map[static_cast<size_t>(m)].rep != rep) continue;
    const int to = (base + m - rep) & 0xff;
    if (!zp_map[static_cast<size_t>(to)].vacant || to < floors[static_cast<size_t>(m)]) return false;
  }
  return true;
}

bool fits_somewhere(const ZpMap& zp_map, int rep, int zp_first, int zp_last, const ZpFloors& floors) {
  for (int base = zp_first; base <= zp_last; ++base)
    if (class_fits(zp_map, rep, base, floors)) return true;
  return false;
}

// False when no base in the range takes the class.
bool place_class(ZpMap& zp_map, int rep, int zp_first, int zp_last, const ZpFloors& floors) {
  for (int base = zp_first; base <= zp_last; ++base) {
    if (!class_fits(zp_map, rep, base, floors)) continue;
    for (int m = rep; m < 256; ++m) {
      if (zp_map[static_cast<size_t>(m)].rep != rep) continue;
      // The displacement is kept modulo 256, so a move down is a large value: from $f8 to $10 it
      // is $18, and $f8 + $18 wraps to $10. The targets are taken at once, so that no later class
      // lands on them.
      zp_map[static_cast<size_t>(m)].disp = static_cast<uint8_t>(base - rep);
      zp_map[static_cast<size_t>((base + m - rep) & 0xff)].vacant = 0;
    }
    return true;
  }
  return false;
}

// The stop when a class doesn't fit, with what the user can change.
[[noreturn]] void zero_page_full(const emu::Machine& machine, int zp_first, int zp_last,
                                 base::Reporter& report) {
  int used = 0;
  for (int a = 2; a < 256; ++a) used += machine.written_map[static_cast<size_t>(a)] != 0;
  report.as(base::Kind::stop, "zp_full").print("Fatal Error: Can't fit all zero-page addresses into specified range ($%02x-$%02x).\n",
               zp_first, zp_last);
  report.as(base::Tag{.kind = base::Kind::cause, .code = "zp_count", .remedy = "widen it with -z, or keep the zero page with -k"}).print("The tune uses %d zero-page addresses; the range $%02x-$%02x holds %d. Widen it with "
               "-z, or keep the zero page with -k.\n",
               used, zp_first, zp_last, zp_last - zp_first + 1);
  report.stop(report.exit_status | base::EXIT_ZP_FULL);
}

}  // namespace

// Finds the lowest address each use can move to. The address is a low byte plus an index; when one
// of them is relocated the other keeps its value, and the moved part would have to go below zero
// to reach an address under that value. For $f5 reached as $f0 plus 5, the floor is $05 if the low
// byte moves and $f0 if the index does.
ZpFloors unwrapped_floors(const std::set<tracking::UnwrappedZpUse>& uses, const tracking::Facts& facts) {
  ZpFloors floors{};
  const auto relocated = [&](const std::vector<uint16_t>& part) {
    for (uint16_t offset : part)
      if (facts.bits(offset) & tracking::STATUS_RELOC) return true;
    return false;
  };
  for (const tracking::UnwrappedZpUse& use : uses) {
    int fixed;
    if (relocated(use.lo))
      fixed = use.address - use.lo_value;  // the index
    else if (relocated(use.index))
      fixed = use.lo_value;
    else
      continue;
    uint8_t& floor = floors[use.address];
    // Several uses can reach one address; the strictest floor has to hold for all of them.
    floor = std::max(floor, static_cast<uint8_t>(fixed));
  }
  return floors;
}

// Collects the offsets of zero-page bytes, neither static nor relocated yet, whose written
// addresses span more than the target range holds. Bytes with no written address, or with a pinned
// one, are passed over.
std::vector<uint16_t> unplaceable_zp_bytes(const tracking::Facts& facts, const emu::Machine& machine,
                                           const base::Settings& settings, const ZpSet& pinned) {
  std::vector<uint16_t> wide;
  if (!settings.zp_reloc_enabled) return wide;
  const int room = settings.zp_last - settings.zp_first + 1;
  for (int offset = 0; offset < facts.progsize + 2; ++offset) {
    const tracking::ByteStatus& status = facts.status_table[offset];
    if ((status.status_bits & (tracking::STATUS_ZP | tracking::STATUS_STATIC | tracking::STATUS_RELOC)) !=
        tracking::STATUS_ZP)
      continue;
    // The addresses move by one displacement modulo 256, so the span is the zero page
    // less the widest gap between two of them, round the end too.
    int first = -1;
    int previous = -1;
    int widest_gap = 0;
    bool stays = false;
    for (int a = 2; a < 256; ++a) {
      if (!mask_has(status, a) || !machine.written_map[static_cast<size_t>(a)]) continue;
      stays = stays || pinned[static_cast<size_t>(a)];
      if (first < 0) first = a;
      if (previous >= 0) widest_gap = std::max(widest_gap, a - previous);
      previous = a;
    }
    if (first < 0 || stays) continue;
    // The gap round the end counts too: for $02, $03 and $fe the gaps are 1, 251 and 4, so the
    // span is 256 - 251 + 1 = 6 addresses, $fe to $03. A single address has a gap of 256 and a
    // span of 1.
    widest_gap = std::max(widest_gap, first + 256 - previous);
    if (256 - widest_gap + 1 > room) wide.push_back(static_cast<uint16_t>(offset));
  }
  return wide;
}

void zp_assign(ZpMap& zp_map, const tracking::Facts& facts, const emu::Machine& machine,
               const base::Settings& settings, base::Reporter& report, const ZpSet& pinned,
               const ZpFloors& floors, Remedies* remedies) {
  const int zp_first = settings.zp_first;
  const int zp_last = settings.zp_last;
  // Outlives the restarts below. Each restart adds a class that was still moving, so the loop
  // ends; the facts don't change, so the representatives mean the same in each pass.
  ZpSet kept_class{};
  // A class kept for its floors changes which addresses are vacant: placement starts over.
  for (bool again = true; again;) {
    again = false;
    for (int a = 0; a < 256; ++a)
      zp_map[static_cast<size_t>(a)] = {static_cast<uint8_t>(a), 0,
                                        static_cast<uint8_t>(a >= zp_first && a <= zp_last)};
    build_classes(zp_map, facts);
    // The map is already filled in here with zero displacements, so callers can use it when the
    // zero page is kept.
    if (!settings.zp_reloc_enabled) return;
    for (int a = 0; a < 256; ++a)
      if (pinned[static_cast<size_t>(a)]) kept_class[zp_map[static_cast<size_t>(a)].rep] = true;
    // The representative decides for its whole class: below $02, not written, or kept, and no
    // member moves.
    const auto moves = [&](int rep) {
      return rep >= 2 && machine.written_map[static_cast<size_t>(rep)] && !kept_class[static_cast<size_t>(rep)];
    };
    // This has to be complete before the first placement, or a class could land on a value that
    // stays.
    for (int a = 0; a < 256; ++a) {
      const auto at = static_cast<size_t>(a);
      if ((machine.read_map[at] || machine.written_map[at]) && !moves(zp_map[at].rep)) zp_map[at].vacant = 0;
    }
    for (int l = 2; l < 256 && !again; ++l) {
      if (zp_map[static_cast<size_t>(l)].rep != l || !moves(l) || place_class(zp_map, l, zp_first, zp_last, floors))
        continue;
      // Trying again without floors tells the two causes apart. If the class still fits nowhere,
      // the range is too full and the relocation stops; otherwise only the floors are in the way,
      // and the class stays where it is.
      if (!fits_somewhere(zp_map, l, zp_first, zp_last, ZpFloors{})) {
        if (remedies != nullptr) remedies->keep_zp = Remedies::ZeroPage::full;
        zero_page_full(machine, zp_first, zp_last, report);
      }
      kept_class[static_cast<size_t>(l)] = true;
      for (int m = l; m < 256; ++m)
        if (zp_map[static_cast<size_t>(m)].rep == l && floors[static_cast<size_t>(m)] != 0 && !settings.quiet)
          report.print("Warning: Zero-page address $%02x is used through an absolute-indexed address that would "
                       "leave the zero page. Not relocating it.\n",
                       m);
      again = true;
    }
  }
}

// Both lists go by the old address, so entries at the same position belong together and the new
// list need not ascend.
void print_zp_lists(base::Reporter& report, const ZpMap& zp_map, const emu::Machine& machine) {
  report.as(base::Kind::detail, "zp_old").print("Old zero-page addresses:  ");
  for (int a = 2; a < 256; ++a)
    if (machine.written_map[static_cast<size_t>(a)]) report.print(" %02x", a);
  report.print("\n");
  report.as(base::Kind::detail, "zp_new").print("New zero-page addresses:  ");
  for (int a = 2; a < 256; ++a)
    if (machine.written_map[static_cast<size_t>(a)])
      report.print(" %02x", (a + zp_map[static_cast<size_t>(a)].disp) & 0xff);
  report.print("\n");
}

// The first address in the mask can speak for all when the byte is marked zero-page and relocated,
// because build_classes put them in one class and place_class gave that class one displacement.
uint8_t zp_byte_displacement(const ZpMap& zp_map, const tracking::ByteStatus& status) {
  for (int m = 2; m < 256; ++m)
    if (mask_has(status, m)) return zp_map[static_cast<size_t>(m)].disp;
  return 0;
}

// Picks the addresses read or written that lie outside the target range and did not move.
ZpSet zp_kept_outside(const ZpMap& zp_map, const emu::Machine& machine, const base::Settings& settings) {
  ZpSet kept{};
  for (int a = 2; a < 256; ++a) {
    const auto at = static_cast<size_t>(a);
    const bool used = machine.read_map[at] || machine.written_map[at];
    kept[at] = used && zp_map[at].disp == 0 && (a < settings.zp_first || a > settings.zp_last);
  }
  return kept;
}

}  // namespace relocation
