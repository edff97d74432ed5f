// The values a relocation makes after the plan, one per stage, in the order the pipeline
// makes them: the facts, the solution, the image and (verify.h) the verification; the
// parsed tune is sidfile.h's Tune, the plan plan.h's. Each is made by one function from
// the values before it, which it only reads, and passed on by the pipeline; the session
// holds only what spans the run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "base/zeroed.h"
#include "emulator/machine.h"
#include "relocation/first_reads.h"
#include "relocation/plan.h"
#include "relocation/sidfile.h"
#include "relocation/zp_assign.h"
#include "tracking/analysis.h"

namespace relocation {

// The two machines a run plays the tune on, made once per run (some 700 kB each, on the
// heap): A the input tune, in the analysis and then in the verification, whose maps add
// to the analysis's; B the relocated tune in the verification.
struct Machines {
  base::Zeroed<emu::Machine> a = base::make_zeroed<emu::Machine>();
  base::Zeroed<emu::Machine> b = base::make_zeroed<emu::Machine>();
};

// What the analysis of every subtune learnt: the analysis itself (its constraints and
// status table, which the solver settles in place), alive until the image is rewritten,
// and what it found of the zero page. Machine A's maps, as the analysis leaves them, go
// with it.
struct Facts {
  std::unique_ptr<tracking::Analysis> analysis;
  // The zero page's first reads, watched during the analysis, and the written addresses
  // that stay because of what the watch or the facts found.
  FirstReads zp_watch{};
  ZpSet zp_pinned{};
};

// Where the zero-page addresses go; the relocation choice of every program byte is the
// facts' solved status table.
struct Solution {
  ZpMap zp_map{};
  // The zero-page addresses the analysis saw written, whose moves the map gives.
  std::array<uint8_t, 256> zp_written{};
};

// The rewritten bytes: the input image with every relocated byte moved (64 KiB, on the
// heap; made as a copy of the input's, so never zeroed first). The header and the free
// region are patched into it at the end, for the output.
struct RelocatedImage {
  std::unique_ptr<Image> image;
};

}  // namespace relocation
