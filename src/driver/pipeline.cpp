// The relocation pipeline: source range and displacement, the tracked analysis of every
// subtune on machine A, the access-map scan, solving, zero-page assignment, the rewrite,
// verification, header patching, the free region and the output file, in that order.
// An analysis run that stops early (BRK, an illegal opcode, an exhausted budget with -f)
// is flagged with a warning and exit bit 16: the code behind that point was never seen,
// so the relocation can't be trusted even when verification later agrees.
#include "driver/pipeline.h"

#include <array>
#include <cstdio>

#include "driver/free_region.h"
#include "driver/output.h"
#include "driver/report.h"
#include "driver/settings.h"
#include "driver/sidfile.h"
#include "driver/verify.h"
#include "driver/zp_assign.h"
#include "emulator/machine.h"
#include "emulator/opcodes.h"
#include "solver/solver.h"
#include "tracking/reloc.h"

namespace driver {

namespace {

// The marker can share $d400 with SID_FIRST because scan_access_maps skips $d400-$d41f, so no real
// group can start there.
constexpr uint16_t NO_GROUP = 0xd400;
constexpr uint16_t SID_FIRST = 0xd400;
constexpr uint16_t SID_LAST = 0xd41f;

const uint8_t* program_bytes() { return image.data() + sid_info.data_offset; }

// Computed as an int, so data running past $ffff gives a value above 65535 that fix_displacement
// can still reject instead of a wrapped address.
int data_last() { return sid_info.load_address + sid_info.progsize - 1; }

// The default range is the data widened to whole pages: $0800 bytes loaded at $1003 end at $1802,
// giving $1000-$18ff. A src_first_page that isn't negative replaces it with the pages asked for,
// which must still hold all the data.
void fix_source_range() {
  using tracking::reloc_end;
  using tracking::reloc_start;
  reloc_start = sid_info.load_address & 0xff00;
  reloc_end = static_cast<uint16_t>(data_last() | 0xff);
  if (src_first_page < 0) return;
  reloc_start = static_cast<uint16_t>(src_first_page * 256);
  reloc_end = static_cast<uint16_t>(src_last_page * 256 + 0xff);
  if (sid_info.load_address < reloc_start || reloc_end < data_last())
    fatal_error(EXIT_RANGE,
                "Relocation range (-r) must contain all the SID data! (SID loads at $%04x-$%04x)",
                sid_info.load_address, data_last());
}

void fix_displacement() {
  using namespace tracking;
  // The displacement is taken modulo 65536, so moving down works too: from $a000 to page $10 it is
  // $7000, and $a000 + $7000 wraps to $1000. Both starts lie on a page boundary, so its low byte
  // is zero and only high bytes of addresses change.
  reloc_delta = static_cast<uint16_t>(dest_page * 256 - reloc_start);
  const uint16_t new_start = static_cast<uint16_t>(reloc_start + reloc_delta);
  const uint16_t new_end = static_cast<uint16_t>(reloc_end + reloc_delta);
  std::printf("Relocating from $%04x-$%04x to $%04x-$%04x\n", reloc_start, reloc_end, new_start,
              new_end);
  // The order of start and end catches a destination that wraps past $ffff: $1000-$2fff moved to
  // $f000 would end at $0fff. data_last() is tested separately because reloc_end was already cut
  // to 16 bits.
  const bool fits = reloc_start > 0x00ff && reloc_start <= reloc_end && new_start > 0x00ff &&
                    new_start <= new_end && data_last() <= 0xffff;
  if (!fits)
    fatal_error(EXIT_RANGE,
                "Neither the source nor the destination relocation range may overlap with the "
                "zero-page.");
}

// After the stop message of an analysis run: what was cut short, and where.
void warn_incomplete(int subtune, int result) {
  char reason[32];
  if (result == emu::RUN_BRK)
    std::snprintf(reason, sizeof reason, "BRK instruction");
  else if (result == emu::RUN_ILLEGAL)
    std::snprintf(reason, sizeof reason, "Illegal opcode $%02x", emu::last_stop_opcode);
  else
    std::snprintf(reason, sizeof reason, "Max cycles exhausted");
  std::printf(
      "Warning: The analysis of subtune %d stopped early (%s at $%04x); code after that point "
      "was not analysed.\n",
      subtune + 1, reason, emu::last_stop_pc);
  if (result == emu::RUN_ILLEGAL && !undocumented && is_stable_undocumented(emu::last_stop_opcode))
    std::printf("Warning: $%02x is a stable undocumented opcode; -u executes it.\n",
                emu::last_stop_opcode);
  // Only a bit is set here and the run goes on, so an output file can still be written with this
  // bit in the exit status.
  exit_status |= EXIT_INCOMPLETE;
}

void analyse_subtune(int subtune) {
  std::printf("Analysing subtune %d\n", subtune + 1);
  emu::machine_load(emu::machine_a, program_bytes(), sid_info.load_address, sid_info.progsize);
  const int init_result = emu::call_init(emu::machine_a, sid_info.init_address, subtune);
  // An init that stops early still gets its play calls, while the first play call that stops ends
  // the loop; a subtune therefore warns at most twice.
  if (init_result != emu::RUN_RETURNED) warn_incomplete(subtune, init_result);
  for (int m = 0; m < frames; ++m) {
    const int result = emu::call_play(emu::machine_a, sid_info.play_address, "");
    if (result != emu::RUN_RETURNED) {
      warn_incomplete(subtune, result);
      break;
    }
  }
  tracking::arenas_reclaim(emu::machine_a);
}

// One bit per zero-page address, eight to a byte: $fb is bit 3 of byte 31.
bool mask_has(const solver::ByteStatus& status, int address) {
  return (status.zp_mask[static_cast<size_t>(address >> 3)] >> (address & 7)) & 1;
}

// A zero-page address the tune reads but never writes holds a value the tune did not
// put there (the system's), so no byte may move it.
void drop_unwritten_zp(int address) {
  if (!quiet)
    std::printf("Warning: Zero-page address $%02x read but never written.%s\n", address,
                zp_reloc_enabled ? " Not relocating it." : "");
  // Program byte j has its entry at j + 2, the same offset rewrite_image uses, so the walk starts
  // at 2 and ends before progsize + 2.
  for (int offset = 2; offset < solver::progsize + 2; ++offset) {
    solver::ByteStatus& status = solver::status_table[offset];
    if (!(status.status_bits & solver::STATUS_ZP) || !mask_has(status, address)) continue;
    status.zp_mask[static_cast<size_t>(address >> 3)] &=
        static_cast<uint8_t>(~(1u << (address & 7)));
    // A byte that can still refer to other zero-page addresses stays relocatable; only an empty
    // mask clears the flags, and rewrite_image then leaves the byte as it is.
    bool empty = true;
    for (uint8_t bits : status.zp_mask) empty = empty && bits == 0;
    if (empty)
      status.status_bits &= static_cast<uint8_t>(~(solver::STATUS_ZP | solver::STATUS_RELOC));
  }
}

void scan_access_maps() {
  const emu::Machine& a = emu::machine_a;
  uint16_t group_first = NO_GROUP;
  uint16_t group_last = NO_GROUP;
  // The counter is an int since a uint16_t could never exceed $ffff and the loop would not end.
  for (int m = 0; m <= 0xffff; ++m) {
    if (m >= sid_info.load_address && m <= data_last()) continue;
    if (m >= SID_FIRST && m <= SID_LAST) continue;
    const size_t at = static_cast<size_t>(m);
    // Writes to $02-$ff are not out of bounds, so this branch never reaches the exit bit; writes
    // to $00 and $01 do.
    if (m >= 0x02 && m <= 0xff) {
      if (a.read_map[at] && !a.written_map[at]) drop_unwritten_zp(m);
      continue;
    }
    if (!a.written_map[at]) continue;
    exit_status |= EXIT_OOB_WRITES;
    // A gap closes the running group: writes at $0400, $0401 and $0403 report $0400-$0401 and then
    // $0403. At the first write the closed group is still NO_GROUP, which prints nothing.
    if (m != group_last + 1) {
      warn_oob_range(group_first, group_last);
      group_first = static_cast<uint16_t>(m);
    }
    group_last = static_cast<uint16_t>(m);
  }
  // The last group has no later write to close it.
  warn_oob_range(group_first, group_last);
}

void solve_constraints() {
  solver::constraints_finish(emu::machine_a);
  // The solver runs only if the consistency check passes. Bits gathered so far are kept: 32 with
  // code 8 ends as 40.
  if (solver::check_consistency() != 0 || solver::solve() != 0)
    fatal_error(exit_status | EXIT_NO_SOLUTION, "No solution found");
}

// Works on a copy, so `image` keeps the original bytes. Bytes without STATUS_RELOC are copied
// unchanged.
void rewrite_image() {
  new_image = image;
  const uint8_t page_delta = static_cast<uint8_t>(tracking::reloc_delta >> 8);
  for (int j = 0; j < sid_info.progsize; ++j) {
    const solver::ByteStatus& status = solver::status_table[j + 2];
    if (!(status.status_bits & solver::STATUS_RELOC)) continue;
    uint8_t& byte = new_image[static_cast<size_t>(sid_info.data_offset + j)];
    // The sum wraps within the byte, matching the 16-bit displacement: high byte $a0 with page
    // delta $70 becomes $10.
    if (status.status_bits & solver::STATUS_MSB)
      byte = static_cast<uint8_t>(byte + page_delta);
    else
      byte = static_cast<uint8_t>(byte + zp_byte_displacement(status));
  }
}

}  // namespace

void warn_oob_range(uint16_t group_first, uint16_t group_last) {
  // Being quiet silences the text only; scan_access_maps has already set the exit bit.
  if (quiet || group_first == NO_GROUP) return;
  if (group_first == group_last)
    std::printf("Warning: Write out of bounds at address $%04x\n", group_first);
  else
    std::printf("Warning: Write out of bounds at address $%04x-$%04x\n", group_first, group_last);
}

bool is_stable_undocumented(uint8_t opcode) {
  return emu::is_undocumented(emu::opcode_table[opcode].op);
}

void run_pipeline(const char* output_path) {
  fix_source_range();
  // Needs reloc_start and reloc_end from the step before.
  fix_displacement();

  tracking::sources_init();
  solver::status_table_create(sid_info.load_address, sid_info.progsize);
  tracking::analysing = 1;
  for (int i = 0; i < sid_info.songs; ++i) analyse_subtune(i);
  // Must come before the rewrite, because it can clear the flags that decide which bytes move.
  scan_access_maps();
  solve_constraints();

  zp_assign(emu::machine_a);
  if (verbosity >= 1) {
    solver::print_program_map(emu::machine_a, tracking::reloc_delta);
    print_zp_lists(emu::machine_a);
  }
  // Reads the status table, so it has to run before status_table_free.
  rewrite_image();
  tracking::arenas_free();
  solver::status_table_free();
  tracking::analysing = 0;

  report_verdict(verify_subtunes());
  patch_header(new_image, sid_info, static_cast<uint8_t>(tracking::reloc_delta >> 8));
  store_free_region(new_image, sid_info, tracking::reloc_delta, emu::machine_b);
  // Ends the process itself on failure, so the line after it is reached only once the file is
  // written.
  write_output_file(output_path, new_image.data(), static_cast<size_t>(image_len));
  end_process(exit_status);
}

}  // namespace driver
