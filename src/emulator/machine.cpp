// placeholder until the machine lands
#include "emulator/machine.h"
namespace emu {
void machine_load(Machine&, const uint8_t*, uint16_t, uint16_t) {}
int machine_run(Machine&, uint16_t, uint8_t, int) { return RUN_BRK; }
int machine_run_registers(Machine&, Registers&, int) { return RUN_BRK; }
int call_init(Machine&, uint16_t, int) { return 0; }
int call_play(Machine&, uint16_t, const char*) { return 0; }
}  // namespace emu
