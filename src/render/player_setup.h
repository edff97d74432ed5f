// How the render helper sets up libsidplayfp for each engine: the builder, the
// configuration and the tune that does nothing, shared with the benchmark that
// measures what a render costs (bench/render_floor.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <sidplayfp/SidConfig.h>
#include <sidplayfp/builders/resid.h>
#include <sidplayfp/builders/residfp.h>
#include <sidplayfp/sidbuilder.h>

#include "relocation/render_protocol.h"

namespace player_setup {

using relocation::render::Engine;

inline std::unique_ptr<sidbuilder> make_builder(Engine engine) {
  if (engine == Engine::exact) return std::make_unique<ReSIDfpBuilder>("tunemover");
  return std::make_unique<ReSIDBuilder>("tunemover");
}

// The configuration of a render; `builder` (made by make_builder for the same engine,
// or none for a C64 without SID) plays the chips.
inline SidConfig player_config(Engine engine, sidbuilder* builder) {
  const bool exact = engine == Engine::exact;
  SidConfig config;
  config.defaultC64Model = SidConfig::PAL;  // the header's clock and model win when it gives them
  config.forceC64Model = false;
  config.defaultSidModel = SidConfig::MOS6581;
  config.forceSidModel = false;
  config.ciaModel = SidConfig::MOS6526;
  config.playback = SidConfig::MONO;
  config.frequency = exact ? 44100 : 8000;
  config.sidEmulation = builder;
  config.powerOnDelay = 0;  // a random delay would make every render differ
  // With fast sampling reSID takes one sample of its output per sample, its cheapest way.
  config.samplingMethod = SidConfig::INTERPOLATE;
  config.fastSampling = !exact;
  return config;
}

// A PSID whose init and play routines are a lone RTS at $1000.
inline std::vector<uint8_t> nothing_tune() {
  std::vector<uint8_t> tune(0x7f, 0);
  tune[0] = 'P', tune[1] = 'S', tune[2] = 'I', tune[3] = 'D';
  tune[5] = 2, tune[7] = 0x7c;
  tune[0x0a] = 0x10, tune[0x0c] = 0x10, tune[0x0f] = 1, tune[0x11] = 1;
  tune[0x7c] = 0x00, tune[0x7d] = 0x10, tune[0x7e] = 0x60;
  return tune;
}

}  // namespace player_setup
