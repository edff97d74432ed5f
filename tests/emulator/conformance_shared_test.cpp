// Single-instruction conformance against the third-party 6502 vectors in the shared folder
// (cpu-tests/README.md gives their format and where this machine differs on purpose).
//
// Each case runs twice: with a budget of exactly the instruction's cost in this machine's
// tables, where it must execute and stop at the following instruction, and with one cycle
// less, where nothing of it may happen. Together the two runs pin the cost as well.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "emulator/machine.h"
#include "support/emu_program.h"
#include "support/psid.h"

namespace {

// Vector files, one per opcode, are parsed into a processor state before and after a single
// instruction, and the emulator has to turn the first into the second. run_folder finds the
// opcodes and their addressing modes, loads each file, filters the cases through skipped and hands
// the rest to run_case. That function works out the cost independently, runs the machine and
// returns a text of differences, empty on success. One machine serves all cases, so each run
// clears the cells its case names before the next begins.
struct CpuState {
  uint16_t pc;
  uint8_t s, a, x, y, p;
  std::vector<std::pair<uint16_t, uint8_t>> ram;
};

struct Vector {
  int opcode;
  // Number of the case as given in the file, used to identify it in failure messages.
  int index;
  // Markers that decide whether a case is skipped and which status flags are compared.
  std::set<std::string> tags;
  CpuState before, after;
};

CpuState parse_state(const std::string& regs, const std::string& ram) {
  CpuState state{};
  std::istringstream in(regs);
  // Read as unsigned and narrowed afterwards, because extracting into a uint8_t would take one
  // character instead of a hex number.
  unsigned pc, s, a, x, y, p;
  in >> std::hex >> pc >> s >> a >> x >> y >> p;
  state = {static_cast<uint16_t>(pc), static_cast<uint8_t>(s), static_cast<uint8_t>(a),
           static_cast<uint8_t>(x),   static_cast<uint8_t>(y), static_cast<uint8_t>(p), {}};
  std::istringstream cells(ram);
  std::string cell;
  while (cells >> cell) {
    const auto colon = cell.find(':');
    // Each cell is "address:value" with both halves in hex, so "0200:ff" puts $ff at $0200.
    state.ram.emplace_back(static_cast<uint16_t>(std::stoul(cell.substr(0, colon), nullptr, 16)),
                           static_cast<uint8_t>(std::stoul(cell.substr(colon + 1), nullptr, 16)));
  }
  return state;
}

// "OP IDX TAGS | PC S A X Y P | RAM || PC S A X Y P | RAM"
std::vector<Vector> load_vectors(const std::string& path, std::string& mnemonic) {
  std::vector<Vector> vectors;
  // A file that can't be opened yields no lines and so an empty result, with the mnemonic left
  // unset.
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      const auto eq = line.find(" = ");
      // The first header line containing " = " supplies the mnemonic: the three characters after
      // the separator. Later header lines are ignored once it is set.
      if (eq != std::string::npos && mnemonic.empty()) mnemonic = line.substr(eq + 3, 3);
      continue;
    }
    std::vector<std::string> fields;
    size_t start = 0;
    // Empty fields are kept on purpose. The double bar then yields an empty field 3, which puts
    // the state after the instruction at fields 4 and 5.
    for (size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1)
      fields.push_back(line.substr(start, bar - start));
    fields.push_back(line.substr(start));
    // fields: head, regs, ram, "" (between ||), regs, ram
    Vector v;
    std::istringstream head(fields[0]);
    std::string tags;
    // The opcode is hex but the case number is decimal, hence the switch of base between them. The
    // tags are one word joined by commas, with "-" for none.
    head >> std::hex >> v.opcode >> std::dec >> v.index >> tags;
    std::istringstream tag_list(tags);
    for (std::string tag; std::getline(tag_list, tag, ',');)
      if (tag != "-") v.tags.insert(tag);
    v.before = parse_state(fields[1], fields[2]);
    v.after = parse_state(fields[4], fields[5]);
    vectors.push_back(std::move(v));
  }
  return vectors;
}

// The addressing mode of an undocumented opcode (low bits 11) from its column, as the
// standard opcode matrix lays it out.
std::string mode_of(int opcode) {
  static const char* const by_column[8] = {"izx", "zp", "imm", "abs", "izy", "zpx", "aby", "abx"};
  // These exceptions index by Y where their column says X. For $b7, ($b7 >> 2) & 7 is 5, which
  // would give "zpx".
  if (opcode == 0x97 || opcode == 0xb7) return "zpy";
  if (opcode == 0xbf) return "aby";
  return by_column[(opcode >> 2) & 7];
}

// Cycles of an instruction by this machine's cost tables, written out from the rules
// rather than taken from the emulator.
int cost_of(const std::string& op, const std::string& mode, int opcode, bool decimal, bool taken) {
  // Keyed by opcode because the addressing mode doesn't determine the cost here: $04 costs 3 but
  // $44 costs 2, and $7c costs 6 where $3c costs 4. An opcode not listed makes at() throw.
  static const std::map<int, int> nop_costs = {
      {0x1a, 2}, {0x3a, 2}, {0x5a, 3}, {0xda, 3}, {0x7a, 4}, {0xfa, 4}, {0x80, 2}, {0x82, 2},
      {0x89, 2}, {0xc2, 2}, {0xe2, 2}, {0x44, 2}, {0x04, 3}, {0x64, 3}, {0x54, 2}, {0xd4, 2},
      {0xf4, 2}, {0x14, 3}, {0x34, 4}, {0x74, 4}, {0x0c, 4}, {0x5c, 2}, {0xdc, 2}, {0xfc, 2},
      {0x1c, 4}, {0x3c, 4}, {0x7c, 6}, {0xea, 2}};
  static const std::set<std::string> branches = {"BPL", "BMI", "BVC", "BVS",
                                                 "BCC", "BCS", "BNE", "BEQ"};
  static const std::set<std::string> rmw = {"ASL", "LSR", "ROL", "ROR", "INC", "DEC"};
  static const std::set<std::string> rmw_undocumented = {"SLO", "RLA", "SRE", "RRA", "DCP", "ISC"};
  if (op == "NOP") return nop_costs.at(opcode);
  // Crossing a page adds nothing; only whether the branch is taken matters.
  if (branches.count(op)) return taken ? 3 : 2;
  if (op == "JMP") return mode == "ind" ? 5 : 3;
  if (op == "JSR" || op == "RTS" || op == "RTI") return 6;
  if (op == "PHA" || op == "PHP") return 3;
  if (op == "PLA" || op == "PLP") return 4;
  // Has to follow the returns and stack instructions, which also lack an operand but cost more
  // than 2.
  if (mode == "imp" || mode == "acc") return 2;
  if (op == "STA" || op == "STX" || op == "STY" || op == "SAX") {
    // Stores have their own table because they differ from loads: zero page costs 2 instead of 3,
    // and the indexed absolute and indirect Y forms cost one more.
    const std::map<std::string, int> c = {{"zp", 2},  {"zpx", 4}, {"zpy", 4}, {"abs", 4},
                                          {"abx", 5}, {"aby", 5}, {"izx", 6}, {"izy", 6}};
    return c.at(mode);
  }
  if (rmw.count(op)) return std::map<std::string, int>{{"zp", 5}, {"zpx", 6}, {"abs", 6}, {"abx", 7}}.at(mode);
  // These combine a read-modify-write with a second operation and have modes the documented ones
  // lack: absolute Y and both indirect forms.
  if (rmw_undocumented.count(op)) {
    const std::map<std::string, int> c = {{"zp", 5},  {"zpx", 6}, {"abs", 6}, {"abx", 7},
                                          {"aby", 7}, {"izx", 8}, {"izy", 8}};
    return c.at(mode);
  }
  const std::map<std::string, int> c = {{"imm", 3}, {"zp", 3},  {"zpx", 4}, {"zpy", 4}, {"abs", 4},
                                        {"abx", 4}, {"aby", 4}, {"izx", 6}, {"izy", 5}};
  // Decimal mode adds one cycle to additions and subtractions only, so an immediate ADC costs 3 +
  // 1 = 4. Page crossings are not an input.
  return c.at(mode) + ((op == "ADC" || op == "SBC") && decimal ? 1 : 0);
}

std::string group_of(const std::string& op) {
  static const std::map<std::string, std::string> groups = {
      {"LDA", "load/store"},  {"LDX", "load/store"},  {"LDY", "load/store"},  {"STA", "load/store"},
      {"STX", "load/store"},  {"STY", "load/store"},  {"TAX", "transfer"},    {"TAY", "transfer"},
      {"TXA", "transfer"},    {"TYA", "transfer"},    {"TSX", "transfer"},    {"TXS", "transfer"},
      {"PHA", "stack"},       {"PHP", "stack"},       {"PLA", "stack"},       {"PLP", "stack"},
      {"ADC", "arithmetic"},  {"SBC", "arithmetic"},  {"AND", "logic"},       {"ORA", "logic"},
      {"EOR", "logic"},       {"BIT", "logic"},       {"CMP", "compare"},     {"CPX", "compare"},
      {"CPY", "compare"},     {"INC", "inc/dec"},     {"DEC", "inc/dec"},     {"INX", "inc/dec"},
      {"INY", "inc/dec"},     {"DEX", "inc/dec"},     {"DEY", "inc/dec"},     {"ASL", "shift/rotate"},
      {"LSR", "shift/rotate"}, {"ROL", "shift/rotate"}, {"ROR", "shift/rotate"}, {"JMP", "jump/call/return"},
      {"JSR", "jump/call/return"}, {"RTS", "jump/call/return"}, {"RTI", "jump/call/return"},
      {"CLC", "flags"},       {"SEC", "flags"},       {"CLI", "flags"},       {"SEI", "flags"},
      {"CLD", "flags"},       {"SED", "flags"},       {"CLV", "flags"},       {"NOP", "NOP"}};
  const auto it = groups.find(op);
  // BIT is found in the table, so it doesn't fall into the branch group despite its first letter.
  // A mnemonic unknown to the table becomes its own group.
  return it != groups.end() ? it->second : op[0] == 'B' ? "branch" : op;
}

// BIT and BRK must be kept out, since branch_taken looks the mnemonic up with at(), which throws
// for anything but the eight branches.
bool is_branch(const std::string& op) { return op[0] == 'B' && op != "BIT" && op != "BRK"; }

// Branch conditions: flag bit and the value it must have.
bool branch_taken(const std::string& op, uint8_t p) {
  static const std::map<std::string, std::pair<uint8_t, bool>> conditions = {
      {"BPL", {0x80, false}}, {"BMI", {0x80, true}}, {"BVC", {0x40, false}}, {"BVS", {0x40, true}},
      {"BCC", {0x01, false}}, {"BCS", {0x01, true}}, {"BNE", {0x02, false}}, {"BEQ", {0x02, true}}};
  const auto& [bit, set] = conditions.at(op);
  // For BNE with Z clear, the masked bit is zero, giving false, which equals the required false,
  // so the branch is taken.
  return ((p & bit) != 0) == set;
}

void place(emu::Machine& machine, const CpuState& state) {
  for (const auto& [address, value] : state.ram) machine.contents[address] = value;
}

void clear(emu::Machine& machine, const Vector& v) {
  // Zeroing just the named cells spares wiping all 64K between cases. Both lists are needed,
  // because the instruction may write a cell that only the second one names.
  for (const auto& [address, value] : v.before.ram) machine.contents[address] = 0;
  for (const auto& [address, value] : v.after.ram) machine.contents[address] = 0;
}

emu::Registers registers_of(const CpuState& state) {
  return emu::Registers{
      .pc = state.pc, .a = state.a, .x = state.x, .y = state.y, .s = state.s, .p = state.p, .opcode = 0};
}

struct Tally {
  int passed = 0, failed = 0, skipped = 0;
};

// Runs one case; returns an empty string when it passes, else what differed.
std::string run_case(emu::Machine& machine, const Vector& v, const std::string& op,
                     const std::string& mode, bool undocumented) {
  const bool decimal = (v.before.p & 0x08) != 0;
  const bool taken = is_branch(op) && branch_taken(op, v.before.p);
  const int cost = cost_of(op, mode, v.opcode, decimal, taken);
  std::ostringstream diff;

  uint8_t p_mask = 0xff, pushed_mask = 0xff;
  // Bits 4 and 5 have no storage in the status register, so they are left out when P is pulled,
  // and likewise in the byte PHP pushes.
  if (op == "PLP" || op == "RTI") p_mask = 0xcf;
  if (op == "PHP") pushed_mask = 0xcf;
  // Leaves out N, V and Z after a decimal operation; carry is still compared.
  if (!undocumented && v.tags.count("dec-bcd")) p_mask = 0x3d;

  // Exactly affordable: the instruction runs, the next one can't be afforded.
  machine.read_map.fill(0);
  machine.written_map.fill(0);
  place(machine, v.before);
  emu::Registers regs = registers_of(v.before);
  const emu::RunResult result = emu::run_plain(machine, regs, cost, undocumented);
  // The byte at the following address may itself be an opcode the machine refuses, so an illegal
  // stop there is accepted too.
  if (result != emu::RunResult::cycles && result != emu::RunResult::illegal)
    diff << " result " << static_cast<int>(result);
  if (regs.pc != v.after.pc) diff << " pc " << std::hex << regs.pc << " want " << v.after.pc;
  // A following JSR writes its return address before its own budget test (and moves S
  // only once that passes).
  const uint8_t want_s = v.after.s;
  std::set<uint16_t> pushed_by_next;
  if (machine.contents[v.after.pc] == 0x20) {
    // The stack pointer wraps inside page 1: with S = $00 the two bytes go to $0100 and $01ff.
    pushed_by_next = {static_cast<uint16_t>(0x100 | v.after.s),
                      static_cast<uint16_t>(0x100 | static_cast<uint8_t>(v.after.s - 1))};
  }
  // The unary plus promotes the byte to int, which prints as a number instead of a character.
  if (regs.s != want_s) diff << " s " << std::hex << +regs.s << " want " << +want_s;
  if (regs.a != v.after.a) diff << " a " << std::hex << +regs.a << " want " << +v.after.a;
  if (regs.x != v.after.x) diff << " x " << std::hex << +regs.x << " want " << +v.after.x;
  if (regs.y != v.after.y) diff << " y " << std::hex << +regs.y << " want " << +v.after.y;
  if ((regs.p & p_mask) != (v.after.p & p_mask))
    diff << " p " << std::hex << +regs.p << " want " << +v.after.p;
  std::set<uint16_t> listed;
  for (const auto& [address, value] : v.after.ram) {
    // Recorded before the skip below, so that a cell whose value isn't compared still counts as an
    // expected write.
    listed.insert(address);
    if (pushed_by_next.count(address)) continue;
    // This is the cell a push writes first. The narrower mask takes effect for PHP only.
    const uint8_t mask = address == 0x100 + v.before.s ? pushed_mask : 0xff;
    if ((machine.contents[address] & mask) != (value & mask))
      diff << " [" << std::hex << address << "] " << +machine.contents[address] << " want " << +value;
  }
  // The counter is wider than an address so that it can reach $10000; a uint16_t would wrap to
  // zero and never end the loop.
  for (unsigned address = 0; address < 0x10000; ++address)
    if (machine.written_map[address] && !listed.count(static_cast<uint16_t>(address)))
      diff << " stray write " << std::hex << address;
  // Without this, a result left by the first run could be taken as input by the second.
  clear(machine, v);

  // One cycle short: the run ends at the instruction itself.
  place(machine, v.before);
  emu::Registers short_regs = registers_of(v.before);
  const emu::RunResult short_result = emu::run_plain(machine, short_regs, cost - 1, undocumented);
  // Stopping for lack of cycles isn't enough: the program counter must still be at the
  // instruction, or a part of it was carried out.
  if (short_result != emu::RunResult::cycles || short_regs.pc != v.before.pc)
    diff << " runs with " << std::dec << cost - 1 << " cycles";
  clear(machine, v);
  return diff.str();
}

bool skipped(const Vector& v, const std::string& op, bool undocumented) {
  if (undocumented) return v.tags.count("dec") != 0;
  if (v.tags.count("dec-nonbcd")) return true;
  // A return pulls from S+1 and S+2, so from S = $fe the second pull passes $01ff and would have
  // to wrap. RTI pulls three bytes and reaches that point from $fd, the single pulls from $ff.
  if (op == "RTS" && v.before.s >= 0xfe) return true;
  if (op == "RTI" && v.before.s >= 0xfd) return true;
  if ((op == "PLA" || op == "PLP") && v.before.s == 0xff) return true;
  return false;
}

void run_folder(const std::string& folder, bool undocumented) {
  const std::string dir = testsupport::shared_dir() + "/cpu-tests/" + folder;
  // One file that belongs to the folder stands for the presence of the whole set.
  std::ifstream probe(dir + "/" + (undocumented ? "eb.txt" : "a9.txt"));
  TM_NEED_SHARED(!testsupport::shared_dir().empty() && probe, "test vectors in " << dir);
  const auto machine = testsupport::fresh_machine();

  std::map<int, std::pair<std::string, std::string>> opcodes;  // opcode: mnemonic, mode
  if (!undocumented) {
    std::ifstream manifest(dir + "/MANIFEST.tsv");
    std::string line;
    // Drops the column headings.
    std::getline(manifest, line);
    while (std::getline(manifest, line)) {
      std::istringstream row(line);
      std::string opcode, mnemonic, mode;
      row >> opcode >> mnemonic >> mode;
      opcodes[std::stoi(opcode, nullptr, 16)] = {mnemonic, mode};
    }
  } else {
    // Visits opcodes whose low two bits are 11: $03, $07 and so on to $ff. Those without a file
    // are left out, and the mnemonic stays empty until the file supplies it.
    for (int op = 3; op < 256; op += 4) {
      char name[8];
      std::snprintf(name, sizeof name, "%02x.txt", op);
      if (std::ifstream(dir + "/" + name)) opcodes[op] = {"", mode_of(op)};
    }
  }

  std::map<std::string, Tally> tallies;
  std::vector<std::string> failures;
  for (auto& [opcode, info] : opcodes) {
    char name[8];
    std::snprintf(name, sizeof name, "%02x.txt", opcode);
    std::string mnemonic;
    const auto vectors = load_vectors(dir + "/" + name, mnemonic);
    std::string& op = info.first;
    if (op.empty()) op = mnemonic;
    const std::string& mode = info.second;
    // The group has to be looked up after the mnemonic is filled in, or undocumented results would
    // gather under an empty name. References into a map stay valid as others are added.
    Tally& tally = tallies[undocumented ? op : group_of(op)];
    for (const Vector& v : vectors) {
      if (skipped(v, op, undocumented)) {
        ++tally.skipped;
        continue;
      }
      const std::string diff = run_case(*machine, v, op, mode, undocumented);
      if (diff.empty()) {
        ++tally.passed;
      } else {
        ++tally.failed;
        failures.push_back(std::string(name) + " case " + std::to_string(v.index) + ":" + diff);
      }
    }
  }
  // Only the first 20 differences are reported in detail. The totals still count every failure,
  // and the check at the end relies on them.
  for (size_t i = 0; i < failures.size() && i < 20; ++i) ADD_FAILURE() << failures[i];

  int total_passed = 0, total_failed = 0;
  for (const auto& [group, t] : tallies) {
    std::printf("  %-18s passed %5d  failed %3d  skipped %3d\n", group.c_str(), t.passed, t.failed,
                t.skipped);
    total_passed += t.passed, total_failed += t.failed;
  }
  std::printf("  %-18s passed %5d  failed %3d\n", "total", total_passed, total_failed);
  EXPECT_EQ(total_failed, 0);
}

// Undocumented NOPs such as $1a belong here, because their low bits are not 11 and the other
// folder's search would not visit them.
TEST(Conformance, DocumentedOpcodesAndNops) { run_folder("harte6502", false); }

TEST(Conformance, StableUndocumentedOpcodes) { run_folder("harte6502-undocumented", true); }

}  // namespace
