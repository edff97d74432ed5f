// The library's API beside relocate(): the records of the report, the status table and
// the README's, progress and cancellation, inspect(), and the JSON report of the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stop_token>
#include <string>
#include <vector>

#include "relocation/player_check.h"
#include "support/psid.h"
#include "support/tunes.h"
#include "tunemover/tunemover.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tunemover::Diagnostic;
using tunemover::Kind;

// Reads the file again at each call and returns a separate vector, so a test may alter its bytes,
// as the bad header case does, without touching another test's tune.
Bytes demo_tune() { return testsupport::read_file(std::string(TUNEMOVER_SOURCE_DIR) + "/examples/demo.sid"); }

// Play reads its own page from the stack (the return address of a JSR) and writes it to
// the volume register: the relocated tune writes another value there.
//   $1000 rts            ; init
//   $1001 jsr $1005      ; play
//   $1004 rts
//   $1005 tsx
//   $1006 lda $0102,x    ; the return address's high byte
//   $1009 sta $d418
//   $100c rts
Bytes wrong_state_tune() {
  testsupport::PsidFields fields;
  // Play enters at $1001, past init's lone RTS. The JSR there pushes $1003, its return address
  // less one, so after TSX the low byte lies at $0101,x and the high byte, $10, at $0102,x. Moved
  // to page $c0 the same load gives $c0. The processor pushes that value; no byte of the tune's
  // data holds it.
  fields.play_address = 0x1001;
  return testsupport::make_psid(fields, {0x60, 0x20, 0x05, 0x10, 0x60, 0xba, 0xbd, 0x02, 0x01, 0x8d, 0x18, 0xd4, 0x60});
}

// Fifty frames and no player check keep a relocation short. Tests that need more override single
// fields of the returned options, as the progress test does with its frames and threads.
tunemover::Options quick(int page) {
  tunemover::Options o;
  o.page = page;
  o.player_check = 0;
  o.frames = 50;
  return o;
}

struct ReportCase {
  const char* label;
  Bytes file;
  tunemover::Options options;
};

// The cases end at different points: a refused header, a destination check, the solver, the
// verification, and a full run at verbosity 2. The last two use the same tune and page and differ
// in `force` alone, which brings the report lines of a forced result under the same checks.
std::vector<ReportCase> report_cases() {
  tunemover::Options verbose = quick(0x40);
  verbose.verbosity = 2;
  tunemover::Options forced = quick(0xc0);
  forced.force = true;
  return {
      {"demo, -v -v", demo_tune(), verbose},
      {"destination over I/O", demo_tune(), quick(0xd0)},
      {"no solution", testsupport::make_psid({}, testsupport::contradiction_tune()), quick(0x30)},
      {"bad header", Bytes{'j', 'u', 'n', 'k'}, quick(0x30)},
      {"wrong SID state", wrong_state_tune(), quick(0xc0)},
      {"wrong SID state, forced", wrong_state_tune(), forced},
  };
}

// The kind a line's words give it, where they do.
bool kind_fits_text(const Diagnostic& d) {
  // Searching backwards from position 0 can match at the start of the text only, so a prefix that
  // turns up later in a line does not count.
  const auto starts = [&](const char* prefix) { return d.text.rfind(prefix, 0) == 0; };
  if (starts("Warning: ")) return d.kind == Kind::warning;
  if (starts("Fatal Error: ")) return d.kind == Kind::stop;
  if (starts("Hint: ")) return d.kind == Kind::hint;
  if (starts("Note: ")) return d.kind == Kind::note;
  if (starts("Relocation successful") || starts("Relocation forced")) return d.kind == Kind::verdict;
  // The check goes one way: a line without one of these openings passes with whatever kind it has,
  // so a new opening tied to a kind needs a line of its own above.
  return true;
}

// Relocates each case twice, first with the report kept in the result and then with it written to
// a stream. The kept run is the reference: its records must rebuild its report text, and the
// streamed bytes must equal that text.
TEST(Api, EveryReportLineIsARecordOfItsKind) {
  for (const ReportCase& c : report_cases()) {
    SCOPED_TRACE(c.label);
    const tunemover::Result kept = tunemover::relocate(c.file, c.options);
    ASSERT_FALSE(kept.diagnostics.empty());
    // Ties the two forms together: a line printed without a record, or a record that never reached
    // the text, makes them differ.
    EXPECT_EQ(tunemover::report_text(kept.diagnostics), kept.report);
    for (const Diagnostic& d : kept.diagnostics) {
      EXPECT_EQ(d.text.find('\n'), std::string::npos) << d.text;
      EXPECT_FALSE(d.code.empty()) << d.text;
      EXPECT_TRUE(kind_fits_text(d)) << tunemover::kind_name(d.kind) << ": " << d.text;
      // The general code "info" is left to the info and trace kinds; a warning, hint, note, error,
      // stop or verdict must carry a code that tells it apart.
      if (d.kind != Kind::info && d.kind != Kind::trace) {
        EXPECT_NE(d.code, "info") << d.text;
      }
    }
    // Streamed, the same records and the same bytes.
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    const tunemover::Result streamed = tunemover::relocate(c.file, c.options, stream);
    std::rewind(stream);
    std::string written;
    // `ch` is an int so that EOF stays distinct from a byte of value $ff; the cast back to char
    // comes only after that test.
    for (int ch; (ch = std::fgetc(stream)) != EOF;) written += static_cast<char>(ch);
    std::fclose(stream);
    // With a stream given, the text goes there and the result's own report stays empty, while the
    // records are still collected. For those only the number is compared with the kept run.
    EXPECT_EQ(streamed.report, "");
    EXPECT_EQ(written, kept.report);
    EXPECT_EQ(streamed.diagnostics.size(), kept.diagnostics.size());
  }
}

// Checks the fields of a record beside its text. The record that explains a failure is expected
// last, hence `back()`.
TEST(Api, RecordsSayWhatTheyConcern) {
  const tunemover::Result wrong = tunemover::relocate(wrong_state_tune(), quick(0xc0));
  ASSERT_EQ(wrong.status, 10);
  const Diagnostic& state = wrong.diagnostics.back();
  EXPECT_EQ(state.code, "wrong_sid_state");
  EXPECT_EQ(state.kind, Kind::error);
  EXPECT_EQ(state.subtune, 1);
  EXPECT_EQ(state.frame, 0);
  EXPECT_EQ(state.address, 0xd418);

  const tunemover::Result io = tunemover::relocate(demo_tune(), quick(0xd0));
  ASSERT_EQ(io.status, 12);
  EXPECT_EQ(io.diagnostics.back().code, "destination_over_io");
  // The demo fills two pages, so $ce is the last start that ends below $d000 and $fe the last that
  // ends at $ffff. The advice starts at $08, though inspect() also counts $02 to $07 as fitting.
  EXPECT_EQ(io.diagnostics.back().remedy, "pages $08-$ce, $e0-$fe fit");

  const tunemover::Result analysed = tunemover::relocate(demo_tune(), quick(0x40));
  std::vector<int> subtunes;
  for (const Diagnostic& d : analysed.diagnostics)
    if (d.code == "analysing" || d.code == "verifying") subtunes.push_back(d.subtune);
  // The records come stage by stage: both subtunes are analysed before the first is verified,
  // which gives 1, 2 and then 1, 2 again.
  EXPECT_EQ(subtunes, (std::vector<int>{1, 2, 1, 2}));
}

// The README's exit-status table against the public one.
TEST(Api, StatusTableIsTheReadmes) {
  std::ifstream readme(std::string(TUNEMOVER_SOURCE_DIR) + "/README.md");
  std::string line;
  // Skips to the heading. If it is missing, the stream runs out here, no rows are collected, and
  // the size assertion below fails.
  while (std::getline(readme, line) && line != "## Exit status") {
  }
  std::vector<std::pair<int, std::string>> rows;
  while (std::getline(readme, line) && line.rfind("## ", 0) != 0) {
    int value = 0;
    char meaning[512] = {};
    // The table's title and separator rows have no number in the first column, so fewer than two
    // fields convert and they are passed over. The width 511 leaves room in `meaning` for the
    // terminating zero.
    if (std::sscanf(line.c_str(), "| %d | %511[^\n]", &value, meaning) == 2 ||
        std::sscanf(line.c_str(), "| +%d | %511[^\n]", &value, meaning) == 2) {
      std::string text;
      for (const char* c = meaning; *c != '\0'; ++c)
        if (*c != '`') text += *c;
      rows.emplace_back(value, text);
    }
  }
  // Must be an assertion that ends the test, since the loop below indexes both tables with one
  // counter.
  ASSERT_EQ(rows.size(), tunemover::STATUS_TABLE.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const tunemover::StatusEntry& entry = tunemover::STATUS_TABLE[i];
    SCOPED_TRACE(entry.name);
    EXPECT_EQ(rows[i].first, static_cast<int>(entry.status));
    // Compares the start only: the scanned text still has the rest of the row, with its closing
    // bar, and the README may add words after the public meaning.
    EXPECT_EQ(rows[i].second.rfind(entry.meaning, 0), 0u) << rows[i].second;
  }
  // A status is a code in the low four bits plus flag bits above them: 40 is code 8 with flag 32,
  // and the flag's name goes in brackets after the code's.
  EXPECT_EQ(tunemover::describe(8 | 32), "NO_SOLUTION (OOB_WRITES): No solution found; the tune wrote to memory outside its data");
  EXPECT_EQ(tunemover::describe(tunemover::Status::ok), "OK: Relocation successful");
  EXPECT_STREQ(tunemover::version(), TUNEMOVER_VERSION_STRING);
}

// Covers a stop requested before the run and one requested during it. In both, the output must
// stay empty.
TEST(Api, CancelledRelocationEndsWithItsBitAndWritesNothing) {
  {
    std::stop_source before;
    before.request_stop();
    tunemover::Options o = quick(0x40);
    o.stop = before.get_token();
    const tunemover::Result r = tunemover::relocate(demo_tune(), o);
    EXPECT_EQ(r.status, static_cast<int>(tunemover::Status::cancelled));
    EXPECT_TRUE(r.output.empty());
    EXPECT_EQ(r.diagnostics.back().text, "Fatal Error: Relocation cancelled");
    EXPECT_EQ(r.diagnostics.back().code, "cancelled");
  }
  // Asked from the progress callback once the first subtune is analysed: the second is not.
  std::stop_source during;
  tunemover::Options o = quick(0x40);
  o.stop = during.get_token();
  o.progress = [&](const tunemover::Progress& p) {
    // Runs inside relocate(), between the two analyses. Asking again at a later step would change
    // nothing, as a stop source keeps its first request.
    if (p.step == tunemover::Progress::Step::subtune_analysed) during.request_stop();
  };
  const tunemover::Result r = tunemover::relocate(demo_tune(), o);
  EXPECT_EQ(r.status & 256, 256);
  // Cancelling sets bit 256 and leaves the code in the low four bits at 0, so it does not look
  // like one of the numbered failures. Flags between the two are not compared here.
  EXPECT_EQ(r.status & 15, 0);
  EXPECT_TRUE(r.output.empty());
  EXPECT_EQ(r.report.find("Analysing subtune 2"), std::string::npos) << r.report;
}

TEST(Api, ProgressTellsEveryStep) {
  if (!relocation::player_check_available()) GTEST_SKIP() << "built without the C64 player";
  tunemover::Options o = quick(0x40);
  o.frames = 5000;  // one report in the middle of each subtune's verification, one at its end
  o.player_check = 1;
  o.threads = 2;
  std::vector<std::string> steps;
  o.progress = [&](const tunemover::Progress& p) {
    // Indexed by the step's numeric value, so the names must stand in the order of the enumerators
    // of Progress::Step.
    const char* names[] = {"analysed", "verified", "checked"};
    steps.push_back(std::string(names[static_cast<int>(p.step)]) + " " + std::to_string(p.subtune) + "/" +
                    std::to_string(p.subtunes) + " " + std::to_string(p.frames) + "/" + std::to_string(p.frames_total));
  };
  const tunemover::Result r = tunemover::relocate(demo_tune(), o);
  ASSERT_EQ(r.status, 0) << r.report;
  // Of the eight entries the first two (analysis) and the last two (player check) stay outside
  // this sort. Only order within a stage is forgiven; a check reported before the verification
  // ended would still fail the comparison.
  std::sort(steps.begin() + 2, steps.end() - 2);  // the verification's subtunes run side by side
  std::sort(steps.end() - 2, steps.end());        // and so do the checks
  EXPECT_EQ(steps, (std::vector<std::string>{"analysed 1/2 0/0", "analysed 2/2 0/0", "verified 1/2 4096/5000",
                                             "verified 1/2 5000/5000", "verified 2/2 4096/5000",
                                             "verified 2/2 5000/5000", "checked 1/2 0/0", "checked 2/2 0/0"}));
}

// The placement holds what the stages got to before the run ended: the header's part
// once its layout was read, the plan's once the destination was fixed (also when the
// destination's checks then stop), the zero page's once it was assigned.
TEST(Api, PlacementHoldsWhatTheStagesReached) {
  Bytes bad_magic = demo_tune();
  bad_magic[0] = 'X';
  // The range $2000-$2fff holds none of the demo's data at $1000-$11ed, so the run stops after the
  // header is read and before a destination is fixed.
  tunemover::Options outside = quick(0x40);
  outside.reloc_first = 0x20;
  outside.reloc_last = 0x2f;
  const struct {
    const char* label;
    Bytes file;
    tunemover::Options options;
    int status;
    bool header, range, zp;
  } cases[] = {
      {"a refused header", bad_magic, quick(0x40), 1, false, false, false},
      {"-r without the data", demo_tune(), outside, 12, true, false, false},
      {"a destination past $ffff", demo_tune(), quick(0xff), 12, true, true, false},
      {"a failed verification", wrong_state_tune(), quick(0x40), 10, true, true, true},
      {"a relocation", demo_tune(), quick(0xc0), 0, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const tunemover::Result r = tunemover::relocate(c.file, c.options);
    const tunemover::Placement& p = r.placement;
    // The mask drops the flag bits, so a case states only the code it ends with.
    EXPECT_EQ(r.status & 15, c.status) << r.report;
    EXPECT_EQ(p.header_read, c.header);
    EXPECT_EQ(p.range_fixed, c.range);
    EXPECT_EQ(p.zp_assigned, c.zp);
    if (c.header) {
      EXPECT_EQ(p.subtunes, c.file == wrong_state_tune() ? 1 : 2);
    }
    // The destination is compared only where the case says the range was fixed. Page $ff shows why
    // that comes before the checks: two pages from $ff00 would end at $100ff, yet `dest_first`
    // must already be $ff00.
    if (c.range) {
      EXPECT_EQ(p.dest_first, c.options.page * 256);
    }
  }
  const tunemover::Placement demo = tunemover::relocate(demo_tune(), quick(0xc0)).placement;
  EXPECT_EQ(demo.source_first, 0x1000);
  // The range is made of whole pages: the data ends at $11ed, the range at $11ff. All addresses
  // move by the same $b000, so play goes from $1003 to $c003.
  EXPECT_EQ(demo.source_last, 0x11ff);
  EXPECT_EQ(demo.dest_last, 0xc1ff);
  EXPECT_EQ(demo.init, 0xc000);
  EXPECT_EQ(demo.play, 0xc003);
  EXPECT_EQ(demo.zp_old, (std::vector<uint8_t>{0xfb, 0xfc}));
  EXPECT_EQ(demo.zp_new, (std::vector<uint8_t>{0x80, 0x81}));
}

TEST(Api, InspectReadsTheHeaderWithoutRunningTheTune) {
  const tunemover::Inspection demo = tunemover::inspect(demo_tune());
  EXPECT_EQ(demo.status, 0);
  EXPECT_EQ(demo.name, "Demo Tune");
  EXPECT_EQ(demo.subtunes, 2);
  EXPECT_EQ(demo.start_subtune, 1);
  EXPECT_FALSE(demo.rsid);
  EXPECT_EQ(demo.load_first, 0x1000);
  EXPECT_EQ(demo.load_last, 0x11ed);
  EXPECT_EQ(demo.play, 0x1003);
  EXPECT_EQ(demo.sid_addresses, std::vector<int>{0xd400});
  EXPECT_EQ(demo.source_first, 0x10);
  EXPECT_EQ(demo.source_last, 0x11);
  EXPECT_TRUE(demo.page_fits);
  ASSERT_EQ(demo.fitting_pages.size(), 2u);
  EXPECT_EQ(demo.fitting_pages[0].first, 0x02);
  EXPECT_EQ(demo.fitting_pages[0].last, 0xce);
  EXPECT_EQ(demo.fitting_pages[1].first, 0xe0);
  EXPECT_EQ(demo.fitting_pages[1].last, 0xfe);
  EXPECT_EQ(demo.suggested_page, 0x08);
  ASSERT_EQ(demo.diagnostics.size(), 1u);
  EXPECT_EQ(demo.diagnostics[0].code, "summary");

  tunemover::Options io;
  // One page past the last fitting start: two pages from $cf00 reach $d0ff, inside the I/O area.
  io.page = 0xcf;
  EXPECT_FALSE(tunemover::inspect(demo_tune(), io).page_fits);
  tunemover::Options outside;
  outside.reloc_first = 0x20;
  outside.reloc_last = 0x2f;
  const tunemover::Inspection refused = tunemover::inspect(demo_tune(), outside);
  EXPECT_EQ(refused.status, 12);
  EXPECT_EQ(refused.diagnostics.back().code, "range_misses_data");

  const tunemover::Inspection junk = tunemover::inspect(Bytes{'j', 'u', 'n', 'k'});
  EXPECT_EQ(junk.status, 1);
  ASSERT_EQ(junk.diagnostics.size(), 2u);
  EXPECT_EQ(junk.diagnostics[0].text, "The file has 4 bytes; a SID file has more than 128.");
  EXPECT_EQ(junk.diagnostics[1].text, "Fatal Error: Bad SID file header");
}

// The pages inspect() finds are exactly those the relocation does not refuse with 12.
TEST(Api, FittingPagesAreThoseTheRangeChecksPass) {
  // A second tune with another format and load address, so that the agreement between inspect()
  // and relocate() does not rest on the demo's layout alone.
  testsupport::PsidFields rsid;
  rsid.magic = 'R';
  rsid.load_address = 0x0900;
  rsid.init_address = 0x0900;
  rsid.play_address = 0;
  const std::vector<std::pair<const char*, Bytes>> tunes = {
      {"PSID at $1000", demo_tune()}, {"RSID at $0900", testsupport::make_psid(rsid, {0x60, 0, 0, 0, 0, 0, 0, 0})}};
  for (const auto& [label, file] : tunes) {
    SCOPED_TRACE(label);
    const tunemover::Inspection found = tunemover::inspect(file);
    for (int page = 0; page <= 0xff; ++page) {
      tunemover::Options o = quick(page);
      // Each tune is relocated to all 256 pages; no frames are needed, as only the range checks
      // matter here.
      o.frames = 0;
      bool fits = false;
      for (const tunemover::PageRange& run : found.fitting_pages) fits = fits || (page >= run.first && page <= run.last);
      const tunemover::Result r = tunemover::relocate(file, o);
      // Only status 12 counts as a refusal of the page. A run that fails later for another reason
      // still shows that the range checks let the page pass.
      EXPECT_EQ((r.status & 15) != 12, fits) << "page " << page << ": " << r.report;
    }
  }
}

// The "text" values of a JSON report, unescaped.
std::vector<std::string> json_texts(const std::string& json) {
  std::vector<std::string> texts;
  const std::string key = "\"text\": \"";
  // Each round leaves `at` on the closing quote of a value, and the next search goes on from
  // there. Quotes inside a value are escaped, so the key cannot match within a text.
  for (size_t at = json.find(key); at != std::string::npos; at = json.find(key, at)) {
    std::string text;
    for (at += key.size(); json[at] != '"'; ++at) {
      if (json[at] != '\\') {
        text += json[at];
        continue;
      }
      const char escaped = json[++at];
      if (escaped == 'u') {
        // Four hex digits become one char, which suits codes below 256. Adding 4 puts `at` on the
        // last digit, and the loop's own step moves past it.
        text += static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16));
        at += 4;
      } else {
        text += escaped;
      }
    }
    texts.push_back(text);
  }
  return texts;
}

std::string lines_of(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += t + "\n";
  return out;
}

// Runs the tool twice with equal arguments but for the report format, over three option sets and
// two tunes, and expects the same exit status and the same lines from both.
TEST(Api, JsonReportCarriesEveryLine) {
  const std::string dir = testsupport::scratch_dir();
  const std::string demo = testsupport::write_in(dir, "demo.sid", demo_tune());
  const std::string wrong = testsupport::write_in(dir, "wrong.sid", wrong_state_tune());
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"-v", "-p", "40"}, {"-p", "d0"}, {"-p", "c0", "-f"}}) {
    for (const std::string& input : {demo, wrong}) {
      std::vector<std::string> args = {"--player-check", "0", "--frames", "50"};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), {input, dir + "/out.sid"});
      const testsupport::ToolRun text = testsupport::run_tool(args);
      // Put in front, so the rest of the command line stays exactly that of the text run.
      args.insert(args.begin(), {"--report", "json"});
      const testsupport::ToolRun json = testsupport::run_tool(args);
      SCOPED_TRACE(text.out);
      EXPECT_EQ(json.status, text.status);
      EXPECT_EQ(lines_of(json_texts(json.out)), text.out);
      // The comma and line end after the number keep a status of 1 from matching 10 or 12.
      EXPECT_NE(json.out.find("\"status\": " + std::to_string(text.status) + ",\n"), std::string::npos) << json.out;
      EXPECT_NE(json.out.find("\"tunemover\": \"" TUNEMOVER_VERSION_STRING "\""), std::string::npos);
    }
  }
  // A file error is a record too.
  const testsupport::ToolRun missing =
      testsupport::run_tool({"--report", "json", dir + "/none.sid", dir + "/out.sid"});
  EXPECT_EQ(missing.status, 7);
  EXPECT_EQ(json_texts(missing.out),
            (std::vector<std::string>{"Error reading " + dir + "/none.sid", "No such file or directory"}));
}

// Page $cf makes both tunes fail, each in its own way: the one-page tune fits at $cf00-$cfff and
// fails its verification, while the two-page demo runs into $d000. The rows follow the order of
// the inputs, each with the reason taken from its report, and the totals come last.
TEST(Api, BatchWritesAJsonBesideEachLogAndRowsSayWhy) {
  const std::string dir = testsupport::scratch_dir();
  const std::string wrong = testsupport::write_in(dir, "wrong.sid", wrong_state_tune());
  const std::string demo = testsupport::write_in(dir, "demo.sid", demo_tune());
  const std::string out = dir + "/out";
  const testsupport::ToolRun run = testsupport::run_tool(
      {"--report", "json", "--player-check", "0", "--frames", "50", "-p", "cf", "-o", out, wrong, demo});
  EXPECT_EQ(run.out, " 10 VERIFY         " + wrong + ": Wrong SID state! subtune 1 at frame 0: $d418\n" + " 12 RANGE          " +
                         demo +
                         ": The relocated tune ($cf00-$d0ff) would overlap the I/O area at $d000-$dfff; pages $08-$ce, "
                         "$e0-$fe fit\n"
                         "2 tunes: 0 relocated, 2 failed\n"
                         "  VERIFY         1\n"
                         "  RANGE          1\n");
  for (const char* name : {"wrong.sid", "demo.sid"}) {
    SCOPED_TRACE(name);
    const Bytes log = testsupport::read_file(out + "/" + name + ".log");
    const Bytes json = testsupport::read_file(out + "/" + name + ".json");
    // The log is the plain text report, so the texts of the JSON file beside it must rebuild it
    // byte for byte.
    EXPECT_EQ(lines_of(json_texts(std::string(json.begin(), json.end()))), std::string(log.begin(), log.end()));
  }
}

}  // namespace
