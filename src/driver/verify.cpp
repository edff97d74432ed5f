// Verification against the input tune. Only the SID registers are compared, and only
// as the last values written there; a voice counts once per state however many of its
// frequency or pulse bytes differ.
#include "driver/verify.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "driver/report.h"
#include "driver/settings.h"
#include "driver/sidfile.h"
#include "emulator/machine.h"
#include "tracking/reloc.h"

namespace driver {

namespace {

constexpr uint16_t SID_BASE = 0xd400;
// Offsets 21 to 28 belong to no voice, so a difference there is reported at once instead of being
// counted.
constexpr int SID_COMPARED = 29;     // $d400-$d41c
constexpr int VOICE_REGISTERS = 21;  // three voices of seven registers

// One data_offset serves both images, so new_image must keep the header length of the input.
const uint8_t* program_bytes(const std::array<uint8_t, IMAGE_SIZE>& bytes) {
  return bytes.data() + sid_info.data_offset;
}

// A negative time stands for the state after init. Without force the first wrong register leads to
// end_process; with force the call returns and the comparison goes on to the next register.
void report_wrong_register(int time, int r, uint8_t expected, uint8_t actual) {
  std::printf("Wrong SID state! ");
  if (time < 0)
    std::printf("After the init routine, ");
  else
    std::printf("At time %d, ", time);
  std::printf("$d4%02x should be $%02x, but the relocated code has written $%02x.\n", r, expected,
              actual);
  if (!force) end_process(exit_status | EXIT_VERIFY);
}

// Plays one subtune on both machines, comparing after init and after every frame.
void verify_subtune(int subtune, VerifyCounts& counts) {
  // Unsigned 16-bit arithmetic lets a downward move wrap: a delta of -$0800 becomes $f800, and
  // $1000 + $f800 is cut to $0800.
  const uint16_t delta = tracking::reloc_delta;
  std::printf("Verifying relocated subtune %d\n", subtune + 1);
  emu::machine_load(emu::machine_a, program_bytes(image), sid_info.load_address, sid_info.progsize);
  emu::machine_load(emu::machine_b, program_bytes(new_image),
                    static_cast<uint16_t>(sid_info.load_address + delta), sid_info.progsize);
  const int old_init = emu::call_init(emu::machine_a, sid_info.init_address, subtune);
  const int new_init =
      emu::call_init(emu::machine_b, static_cast<uint16_t>(sid_info.init_address + delta), subtune);
  // An init routine that returns in the input tune but breaks in the relocated one (or
  // the other way round) has gone wrong even if the SID registers happen to agree.
  if (new_init != old_init && !force) fatal_error(exit_status | EXIT_VERIFY, "Verification failed");
  // Three samples per compared state match the most that one comparison can add to either count,
  // so no percentage exceeds 100.
  counts.voice_samples += 3;
  compare_sid_state(-1, counts.bad_pitches, counts.bad_pulses);
  // A play address of 0 means the header gives none, so it must stay 0 and not become the delta.
  const uint16_t new_play =
      sid_info.play_address ? static_cast<uint16_t>(sid_info.play_address + delta) : 0;
  for (int m = 0; m < frames; ++m) {
    // The input tune runs first: if its play call fails, the subtune ends here with the counts so
    // far, and the relocated code isn't blamed for that frame.
    if (emu::call_play(emu::machine_a, sid_info.play_address, "Old version: ") != 0) return;
    if (emu::call_play(emu::machine_b, new_play, "New version: ") != 0) {
      if (force) return;
      fatal_error(exit_status | EXIT_VERIFY, "Verification failed");
    }
    counts.voice_samples += 3;
    compare_sid_state(m, counts.bad_pitches, counts.bad_pulses);
  }
}

}  // namespace

void compare_sid_state(int time, int& bad_pitches, int& bad_pulses) {
  std::array<bool, 3> pitch{};
  std::array<bool, 3> pulse{};
  for (int r = 0; r < SID_COMPARED; ++r) {
    const uint8_t expected = emu::machine_a.contents[SID_BASE + r];
    const uint8_t actual = emu::machine_b.contents[SID_BASE + r];
    if (expected == actual) continue;
    // Register r belongs to voice r / 7 in role r % 7: r = 9 is voice 1, role 2, a pulse byte. The
    // VOICE_REGISTERS test also keeps the index below 3, as r = 21 has role 0 but would give voice
    // 3.
    const int role = r % 7;
    if (r < VOICE_REGISTERS && role <= 1)
      pitch[static_cast<size_t>(r / 7)] = true;
    else if (r < VOICE_REGISTERS && role <= 3)
      pulse[static_cast<size_t>(r / 7)] = true;
    else
      report_wrong_register(time, r, expected, actual);
  }
  for (size_t v = 0; v < 3; ++v) {
    bad_pitches += pitch[v];
    bad_pulses += pulse[v];
  }
}

// Needs samples above 0. Rounding can hide a small count: 1 of 300 gives 0.
int mismatch_percentage(int count, int samples) {
  return static_cast<int>(std::lround(100.0 * count / samples));
}

VerifyCounts verify_subtunes() {
  VerifyCounts counts{0, 0, 0};
  for (int i = 0; i < sid_info.songs; ++i) verify_subtune(i, counts);
  // With no songs nothing was sampled; 1 keeps the percentage division defined.
  if (sid_info.songs == 0) counts.voice_samples = 1;
  return counts;
}

void report_verdict(const VerifyCounts& counts) {
  const int pitch_percent = mismatch_percentage(counts.bad_pitches, counts.voice_samples);
  const int pulse_percent = mismatch_percentage(counts.bad_pulses, counts.voice_samples);
  std::printf("Bad pitches:               %d, %d%%\n", counts.bad_pitches, pitch_percent);
  std::printf("Bad pulse widths:          %d, %d%%\n", counts.bad_pulses, pulse_percent);
  if (counts.bad_pitches == 0 && counts.bad_pulses == 0) {
    std::printf("Relocation successful.\n");
    return;
  }
  // Set even when the mismatches are tolerated, so the exit status still shows them.
  exit_status |= EXIT_MISMATCHES;
  if (!force) {
    // The rounded percentage is compared: at tolerance 2, 7 bad of 300 (2) passes and 8 (3) fails.
    // Tolerance 0 needs its own test, because a nonzero count can round to 0.
    if (counts.bad_pitches != 0 && (tolerance == 0 || pitch_percent > tolerance))
      fatal_error(exit_status | EXIT_VERIFY, "Relocation failed; too many mismatching pitches.\n");
    if (counts.bad_pulses != 0 && strict)
      fatal_error(exit_status | EXIT_VERIFY,
                  "Relocation failed; mismatching pulse widths and strict flag given.\n");
  }
  if (counts.bad_pitches != 0)
    std::printf("Relocation successful with some mismatching pitches.\n");
  else
    std::printf("Relocation successful with some mismatching pulse widths.\n");
}

}  // namespace driver
