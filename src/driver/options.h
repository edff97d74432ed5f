// The command line: options into the settings, the usage and version texts.
#pragma once

namespace driver {

struct FileArguments {
  const char* input;
  const char* output;
};

// Parses argv into the settings; prints the usage or version text and ends the process
// where the command line asks for it or is malformed.
FileArguments parse_options(int argc, char** argv);

[[noreturn]] void print_usage();
[[noreturn]] void print_version();

}  // namespace driver
