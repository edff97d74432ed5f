// The constraint solver: the consistency check of the status table, propagation with
// guess-and-backtrack over the stored constraints, and the program map report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/report.h"
#include "tracking/facts.h"

namespace emu {
struct Machine;
}

namespace solver {

class Solver {
 public:
  // At -vv the search traces its guesses.
  Solver(tracking::Facts& facts, base::Reporter& report, int verbosity)
      : facts_(facts), report_(report), verbosity_(verbosity) {}

  // Each returns 1 when the byte is already decided the other way, else sets the flag.
  int set_static(uint16_t offset);
  int set_relocated(uint16_t offset);
  // Makes bytes that formed both a zero-page address and a high byte static; 1 (with a
  // report) when a byte is then both static and relocated.
  int check_consistency();
  // 0 when every constraint holds for some choice of the undetermined bytes. A search
  // that would make more than its budget of guesses stops the relocation (status 8)
  // with a line that says it was cut off, instead of running on for hours: the tunes
  // known to need a search take a few hundred.
  int solve();
  void set_guess_budget(uint64_t guesses) { guess_budget_ = guesses; }
  // Bytes better kept where a solution allows it (zero-page bytes whose addresses no
  // move can fit into the range). A solution that relocates one of them is sought again
  // with them guessed static before any other byte, and kept only if it relocates fewer
  // of them: every other tune gets the solution it got without them.
  void prefer_static(std::vector<uint16_t> offsets) { preferred_static_ = std::move(offsets); }
  static constexpr uint64_t DEFAULT_GUESS_BUDGET = 1'000'000;

 private:
  struct Change {
    uint16_t offset;
    uint8_t old_bits;
  };
  // Where the guess scan stands: bucket, entry of the bucket, member of its constraint.
  struct ScanPos {
    uint32_t bucket;
    const tracking::ConstraintRef* ref;
    uint32_t member;
  };
  struct Guess {
    uint16_t offset;
    std::size_t trail_mark;  // the snapshot: trail entries below this mark predate the guess
    ScanPos pos;             // every member before it was decided when the guess was made
  };

  uint8_t& bits_of(uint16_t offset) { return facts_.status_table[offset].status_bits; }
  void mark_dirty(tracking::Constraint& c);
  std::size_t next_dirty(std::size_t from) const;
  void begin_solving();
  void wake(uint16_t offset);
  void set_flag(uint16_t offset, uint8_t flag);
  int evaluate_exactly_one(const tracking::Constraint& c);
  int evaluate_reloc_alike(const tracking::Constraint& c);
  int evaluate(const tracking::Constraint& c);
  int propagate();
  bool find_undetermined(ScanPos& pos);
  // The first preferred byte still undetermined, or -1.
  int undetermined_preferred() const;
  int count_preferred_relocated() const;
  // 0 solved, 1 no solution, 2 (with `cut_quietly`) past the guess budget.
  int search(bool preferred_first, bool cut_quietly);
  int search_preferring_static();
  void mark_tied_high_bytes();

  tracking::Facts& facts_;
  base::Reporter& report_;
  int verbosity_;
  uint64_t guess_budget_ = DEFAULT_GUESS_BUDGET;
  uint64_t guesses_made_ = 0;
  std::vector<uint16_t> preferred_static_;
  std::vector<Change> trail_;
  std::vector<Guess> guesses_;
  // While solving: every constraint in table order, and a bit per position for `dirty`.
  bool solving_ = false;
  std::vector<tracking::Constraint*> in_order_;
  std::vector<uint64_t> dirty_bits_;
};

// One character per program byte, 64 to a line labelled with the old and the new
// address, and the counters below it.
void print_program_map(base::Reporter& report, const tracking::Facts& facts,
                       const emu::Machine& machine, uint16_t delta);

}  // namespace solver
