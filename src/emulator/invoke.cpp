// Calling a tune's init and play routines: their budgets, and what becomes of a run that
// does not return.
#include <cstdio>

#include "driver/report.h"
#include "driver/settings.h"
#include "emulator/machine.h"

namespace emu {

namespace {
const char* result_message(int result) {
  switch (result) {
    case RUN_BRK:
      return "BRK instruction";
    case RUN_ILLEGAL:
      return "Illegal opcode";
    default:
      return "Max cycles exhausted (infinite loop?)";
  }
}
}  // namespace

int call_init(Machine& machine, uint16_t address, int subtune) {
  const int result =
      machine_run(machine, address, static_cast<uint8_t>(subtune & 0xff), driver::init_cycles);
  if (result == RUN_RETURNED) return result;
  // An init routine that never ends leaves nothing to go on with, forced or not.
  if (result == RUN_CYCLES)
    driver::fatal_error(driver::exit_status | driver::EXIT_CYCLES,
                        "Max cycles exhausted during init routine. Infinite loop?");
  std::printf("%s\n", result_message(result));
  return result;
}

int call_play(Machine& machine, uint16_t address, const char* prefix) {
  if (address == 0) {
    std::printf("%sCouldn't determine address of playroutine.", prefix);
    driver::end_process(driver::EXIT_NO_PLAY);
  }
  const int result = machine_run(machine, address, 0, driver::play_cycles);
  if (result == RUN_RETURNED) return 0;
  if (result == RUN_CYCLES && !driver::force)
    driver::fatal_error(driver::exit_status | driver::EXIT_CYCLES,
                        "Max cycles exhausted during playroutine. Infinite loop?");
  std::printf("%s%s\n", prefix, result_message(result));
  return result;
}

}  // namespace emu
