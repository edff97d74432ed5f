// placeholder until the solver lands
#include "solver/solver.h"
namespace solver {
void status_table_create(uint16_t, uint16_t) {}
void status_table_free() {}
void constraint_add(ConstraintRef**, Constraint*) {}
void constraints_finish(const emu::Machine&) {}
int set_static(uint16_t) { return 0; }
int set_relocated(uint16_t) { return 0; }
int check_consistency() { return 0; }
int solve() { return 0; }
void print_program_map(const emu::Machine&, uint16_t) {}
}  // namespace solver
