// The command line: options into the library's options, the usage and version texts.
#pragma once

#include <cstddef>
#include <vector>

#include "tunemover/tunemover.h"

namespace cli {

// What the command line asks for: a relocation of `input` into `output`; with
// `output_dir`, a batch of `inputs` relocated into that folder on `jobs` threads (0: as
// many as there are cores); or, when `done`, nothing more than what parsing printed
// (usage, version, a bad option), ending with `status`.
struct Command {
  bool done = false;
  int status = 0;
  tunemover::Options options;
  const char* input = nullptr;
  const char* output = nullptr;
  const char* output_dir = nullptr;
  std::vector<const char*> inputs;
  int jobs = 0;
  // --memory: MiB for the analyses' lists and constraints, a single run's ceiling or a
  // batch's budget shared out among its jobs; 0: the default of each.
  std::size_t memory_mib = 0;
  bool json = false;  // --report json: the report as one JSON document (a .json per tune in a batch)
};

Command parse_options(int argc, char** argv);

}  // namespace cli
