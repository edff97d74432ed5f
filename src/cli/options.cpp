// The command line: getopt_long over the options, the checks of their values, and the
// usage and version texts. Values are read with sscanf, so leading blanks are skipped
// and anything after the number is ignored ("-p 1z" is page $01). The numbers land in
// long-sized variables so that an overlong argument is refused by the range check
// instead of being truncated into range. Hexadecimal numbers may be written as C64
// people write them, `$c0`, or as `0xc0` (which %x takes anyway) or plain `c0`.
#include "cli/options.h"

#include <getopt.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/status.h"
#include "relocation/option_check.h"
#include "relocation/output_kind.h"
#include "relocation/player_check.h"

namespace cli {

namespace {

// Result values of the long options that have no short letter.
constexpr int OPT_FRAMES = 256;
constexpr int OPT_NMI_CALLS = 257;
constexpr int OPT_INIT_CYCLES = 258;
constexpr int OPT_PLAY_CYCLES = 259;
constexpr int OPT_NMI_CYCLES = 260;
constexpr int OPT_OUTPUT_FORMAT = 261;
constexpr int OPT_PLAYER_CHECK = 262;
constexpr int OPT_REPORT = 263;
constexpr int OPT_MEMORY = 264;
constexpr int OPT_PLAYER_ENGINE = 265;

// F:, I: and P: take an argument and have no effect: they are accepted so that old
// command lines keep working, and the switch below ignores them.
constexpr char SHORT_OPTIONS[] = "p:z:kr:t:sfuvqo:j:F:I:P:hV";

constexpr long MAX_JOBS = 1024;
constexpr long MAX_MEMORY_MIB = 1L << 20;

constexpr option LONG_OPTIONS[] = {
    {"page", required_argument, nullptr, 'p'},
    {"zp-reloc", required_argument, nullptr, 'z'},
    {"no-zp-reloc", no_argument, nullptr, 'k'},
    {"reloc", required_argument, nullptr, 'r'},
    {"tolerance", required_argument, nullptr, 't'},
    {"strict", no_argument, nullptr, 's'},
    {"force", no_argument, nullptr, 'f'},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"frames", required_argument, nullptr, OPT_FRAMES},
    {"init-cycles", required_argument, nullptr, OPT_INIT_CYCLES},
    {"play-cycles", required_argument, nullptr, OPT_PLAY_CYCLES},
    {"nmi-cycles", required_argument, nullptr, OPT_NMI_CYCLES},
    {"nmi-calls", required_argument, nullptr, OPT_NMI_CALLS},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"undocumented", no_argument, nullptr, 'u'},
    {"output-format", required_argument, nullptr, OPT_OUTPUT_FORMAT},
    {"output-dir", required_argument, nullptr, 'o'},
    {"jobs", required_argument, nullptr, 'j'},
    {"player-check", required_argument, nullptr, OPT_PLAYER_CHECK},
    {"player-engine", required_argument, nullptr, OPT_PLAYER_ENGINE},
    {"report", required_argument, nullptr, OPT_REPORT},
    {"memory", required_argument, nullptr, OPT_MEMORY},
    {nullptr, 0, nullptr, 0},
};

constexpr char HOMEPAGE[] = "https://tunemover.example.org/";

constexpr char USAGE_TEXT[] =
    "tunemover " TUNEMOVER_VERSION_STRING " by the tunemover developers\n"
    "\n"
    "Usage: tunemover [OPTIONS] input.sid output.sid\n"
    "       tunemover [OPTIONS] -o DIR input.sid...\n"
    "\n"
    "Options:\n"
    "Short|Long name      Default     Description\n"
    "\n"
    "-p    --page         10          First memory page (in hex) to be occupied by\n"
    "                                 the relocated SID.\n"
    "-z    --zp-reloc     80-ff       Range of free zero-page addresses that the\n"
    "                                 relocated SID can use.\n"
    "-k    --no-zp-reloc              Keep all zero-page addresses as they appear\n"
    "                                 in the original SID.\n"
    "-r    --reloc        (from SID)  Range to relocate, e.g. \"50-5f\" for a 4 kB\n"
    "                                 SID originally located at $5000. Must include\n"
    "                                 the entire loading range of the SID.\n"
    "      --output-format            Kind of output file: sid, prg or bin. Without\n"
    "                                 it the output file name's extension decides.\n"
    "\n"
    "-t    --tolerance    2           Tolerance (in percent) for wrong pitches.\n"
    "-s    --strict                   Verify pulse widths.\n"
    "-f    --force                    Write output file even if verification fails.\n"
    "-u    --undocumented             Execute the stable undocumented opcodes.\n"
    "\n"
    "-v    --verbose                  Output some statistics and a nice map of all\n"
    "                                 the relocations.\n"
    "-q    --quiet                    Don't whine about writing out of bounds.\n"
    "\n"
    "-o    --output-dir   (none)      Relocate every input into folder DIR, with a\n"
    "                                 log of each and a summary.tsv of all.\n"
    "      --report       text        Form of the report: text, or json (one JSON\n"
    "                                 document; in a batch a .json beside each log).\n"
    "-j    --jobs         (cores)     Number of tunes relocated at once with -o.\n"
    "      --memory       1024        MiB the analysis may take for its lists and\n"
    "                                 constraints. With -o, the budget of the whole\n"
    "                                 batch, shared by its jobs (default: half of\n"
    "                                 the memory, at most 1024 per job).\n"
    "\n"
    "      --frames       100000      Number of times to call the playroutine of\n"
    "                                 each subtune. The default corresponds to\n"
    "                                 approximately 33 minutes of a PAL tune.\n"
    "      --nmi-calls    200         Most times to call the NMI routine per frame\n"
    "                                 (they follow the CIA2 timers' rate).\n"
    "      --init-cycles  1000000     Max number of clock cycles for init routine.\n"
    "      --play-cycles  20000       Max number of clock cycles for playroutine.\n"
    "      --nmi-cycles   1000        Max number of clock cycles for NMI routine.\n"
    "      --player-check 30          Seconds of each subtune that both versions play\n"
    "                                 in a C64 player, compared sample by sample\n"
    "                                 (0: no check).\n"
    "      --player-engine fast       How the player check renders: fast (reSID, no\n"
    "                                 filter, 8 kHz) or exact (reSIDfp, 44.1 kHz).\n"
    "\n"
    "-h    --help                     Display this information.\n"
    "-V    --version                  Display brief version information and credits.\n"
    "\n"
    "Project homepage: ";

constexpr char VERSION_TEXT[] =
    "tunemover " TUNEMOVER_VERSION_STRING "\n"
    "Written by the tunemover developers.\n"
    "6510 emulator with provenance tracking written for tunemover.\n"
    "Project homepage: ";

// `arg` without the `$` in front of its numbers (at the start, after blanks, or after the
// `-` of a range).
std::string hex_text(const char* arg) {
  std::string text;
  bool number_may_start = true;
  for (const char* c = arg; *c != '\0'; ++c) {
    if (*c == '$' && number_may_start) {
      number_may_start = false;
      continue;
    }
    text += *c;
    number_may_start = *c == ' ' || *c == '\t' || *c == '-';
  }
  return text;
}

// Parsing stops at the first finding; `finish` records it.
struct Parse {
  Command command;
  std::optional<tunemover::OutputKind> output_format;  // else the output name's extension decides

  void finish(int status) {
    if (!command.done) command.done = true, command.status = status;
  }
  void bad_option(const char* message) {
    std::printf("Fatal Error: %s\n", message);
    finish(base::EXIT_BAD_OPTION);
  }
  // Asked for, the usage text is an answer (status 0); after a malformed command line it
  // is a refusal (status 6), so that a typo in a batch loop is never a success.
  void print_usage(int status) {
    std::printf("%s%s\n", USAGE_TEXT, HOMEPAGE);
    finish(status);
  }
  void print_version() {
    std::printf("%s%s\n", VERSION_TEXT, HOMEPAGE);
    finish(0);
  }

  // "%x": one hexadecimal number; its range is relocation::validate's to check.
  void parse_page(const char* arg, int& page) {
    unsigned long value = 0;
    if (std::sscanf(hex_text(arg).c_str(), "%lx", &value) != 1 || value > INT_MAX)
      return bad_option(relocation::PAGE_MESSAGE);
    page = static_cast<int>(value);
  }

  // "%d": one decimal number, for relocation::validate to check.
  void parse_number(const char* arg, int& number, const char* message) {
    long value = 0;
    if (std::sscanf(arg, "%ld", &value) != 1 || value < INT_MIN || value > INT_MAX) return bad_option(message);
    number = static_cast<int>(value);
  }

  // "%d": one decimal number from 0 to `highest`.
  void parse_count(const char* arg, long highest, int& count, const char* message) {
    long value = 0;
    if (std::sscanf(arg, "%ld", &value) != 1 || value < 0 || value > highest) return bad_option(message);
    count = static_cast<int>(value);
  }

  void handle_option(int value, const char* arg);
};

// "%x-%x": two hexadecimal numbers; their range is relocation::validate's to check.
bool parse_range(const char* arg, int& first, int& last) {
  unsigned long a = 0;
  unsigned long b = 0;
  if (std::sscanf(hex_text(arg).c_str(), "%lx-%lx", &a, &b) != 2) return false;
  if (a > INT_MAX || b > INT_MAX) return false;
  first = static_cast<int>(a);
  last = static_cast<int>(b);
  return true;
}

void Parse::handle_option(int value, const char* arg) {
  tunemover::Options& o = command.options;
  switch (value) {
    case 'p':
      parse_page(arg, o.page);
      break;
    case 'z':
      if (!parse_range(arg, o.zp_first, o.zp_last)) bad_option(relocation::ZP_RANGE_MESSAGE);
      break;
    case 'k':
      o.keep_zp = true;
      break;
    case 'r':
      if (!parse_range(arg, o.reloc_first, o.reloc_last)) bad_option(relocation::RELOC_RANGE_MESSAGE);
      break;
    case 't':
      parse_number(arg, o.tolerance, relocation::TOLERANCE_MESSAGE);
      break;
    case 's':
      o.strict = true;
      break;
    case 'f':
      o.force = true;
      break;
    case 'u':
      o.undocumented = true;
      break;
    case 'v':
      o.verbosity += 1;
      break;
    case 'q':
      o.quiet = true;
      break;
    case 'o':
      command.output_dir = arg;
      break;
    case 'j':
      parse_count(arg, MAX_JOBS, command.jobs,
                  "Invalid number of jobs (should be an integer in the range 1-1024)");
      if (command.jobs == 0 && !command.done)
        bad_option("Invalid number of jobs (should be an integer in the range 1-1024)");
      break;
    case OPT_FRAMES:
      parse_number(arg, o.frames, relocation::FRAMES_MESSAGE);
      break;
    case OPT_NMI_CALLS:
      parse_number(arg, o.nmi_calls, relocation::NMI_CALLS_MESSAGE);
      break;
    case OPT_INIT_CYCLES:
      parse_number(arg, o.init_cycles, relocation::INIT_CYCLES_MESSAGE);
      break;
    case OPT_PLAY_CYCLES:
      parse_number(arg, o.play_cycles, relocation::PLAY_CYCLES_MESSAGE);
      break;
    case OPT_NMI_CYCLES:
      parse_number(arg, o.nmi_cycles, relocation::NMI_CYCLES_MESSAGE);
      break;
    case OPT_MEMORY: {
      int mib = 0;
      parse_count(arg, MAX_MEMORY_MIB, mib, "Invalid memory budget (should be a number of MiB in the range 1-1048576)");
      if (!command.done && mib == 0)
        bad_option("Invalid memory budget (should be a number of MiB in the range 1-1048576)");
      command.memory_mib = static_cast<std::size_t>(mib);
      break;
    }
    case OPT_OUTPUT_FORMAT:
      output_format = relocation::output_kind_named(arg);
      if (!output_format) bad_option("Invalid output format (should be sid, prg or bin)");
      break;
    case OPT_PLAYER_CHECK:
      parse_number(arg, o.player_check, relocation::PLAYER_CHECK_MESSAGE);
      if (const auto problem = relocation::validate(o); problem && !command.done) bad_option(problem->c_str());
      if (!command.done && o.player_check > 0 && !relocation::player_check_available()) {
        std::printf("This tunemover was built without the player check.\n");
        finish(base::EXIT_BAD_OPTION);
      }
      break;
    case OPT_PLAYER_ENGINE:
      if (std::strcmp(arg, "fast") == 0 || std::strcmp(arg, "exact") == 0)
        o.player_engine_exact = std::strcmp(arg, "exact") == 0;
      else
        bad_option("Invalid player engine (should be fast or exact)");
      break;
    case OPT_REPORT:
      if (std::string_view(arg) == "json")
        command.json = true;
      else if (std::string_view(arg) == "text")
        command.json = false;
      else
        bad_option("Invalid report form (should be text or json)");
      break;
    case 'h':
      print_usage(0);
      break;
    case '?':  // unknown, ambiguous or missing its argument: getopt_long has said which
    case 0:
      print_usage(base::EXIT_BAD_OPTION);
      break;
    case 'V':
      print_version();
      break;
    default:  // F, I, P
      break;
  }
}

}  // namespace

Command parse_options(int argc, char** argv) {
  optind = 0;  // full rescan, so that the parser can run more than once in a process
  Parse parse;
  int value;
  while (!parse.command.done &&
         (value = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr)) != -1) {
    parse.handle_option(value, optarg);
    // The values' ranges are the library's checks; the options before this one passed them.
    if (const auto problem = relocation::validate(parse.command.options); problem && !parse.command.done)
      parse.bad_option(problem->c_str());
  }
  if (parse.command.done) return parse.command;
  if (parse.command.output_dir != nullptr) {
    if (argc - optind < 1) parse.print_usage(base::EXIT_BAD_OPTION);
    for (int i = optind; i < argc; ++i) parse.command.inputs.push_back(argv[i]);
    // A batch's outputs are named after its inputs, so only the option picks their kind.
    parse.command.options.output_kind = parse.output_format.value_or(tunemover::OutputKind::sid);
    // Its tunes already share the cores: each verifies its subtunes one after the other.
    parse.command.options.threads = 1;
    parse.command.options.player_check_threads = 1;
    return parse.command;
  }
  if (argc - optind != 2) {
    parse.print_usage(base::EXIT_BAD_OPTION);
    return parse.command;
  }
  parse.command.input = argv[optind];
  parse.command.output = argv[optind + 1];
  if (parse.command.memory_mib > 0) parse.command.options.memory_limit = parse.command.memory_mib << 20;
  parse.command.options.output_kind = relocation::output_kind_for(parse.command.output, parse.output_format);
  return parse.command;
}

}  // namespace cli
