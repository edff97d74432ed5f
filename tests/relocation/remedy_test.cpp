// The order and the limits of --auto's remedies: which one comes next for what a failed
// try recorded, what it changes, and which are never offered again.
#include "relocation/remedy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using relocation::Remedies;

// The options next_remedy hands out, one after the other, until none is left.
std::vector<std::string> all_retries(const Remedies& found, base::Settings& settings) {
  // Shared by all calls of the loop: next_remedy notes in it what it has handed out and also
  // changes the settings, so the loop comes to an end.
  relocation::RemediesTried tried{};
  std::vector<std::string> options;
  while (auto retry = relocation::next_remedy(found, settings, tried)) options.push_back(retry->option);
  return options;
}

// Every hint set at once, so that a list of options shows both the order and what the settings
// rule out.
Remedies every_remedy() {
  Remedies r;
  r.undocumented_opcode = 0xa7;
  r.range_first = 0x17;
  r.range_last = 0x2e;
  r.keep_zp = Remedies::ZeroPage::full;
  r.init_cycles = true;
  r.play_cycles = true;
  return r;
}

TEST(Remedy, EachOnceInTheIssuesOrderAndAppliedToTheSettings) {
  base::Settings settings;
  EXPECT_EQ(all_retries(every_remedy(), settings),
            (std::vector<std::string>{"-u", "-r 17-2e", "-k", "--init-cycles 10000000", "--play-cycles 100000"}));
  EXPECT_TRUE(settings.undocumented);
  EXPECT_EQ(settings.src_first_page, 0x17);
  EXPECT_EQ(settings.src_last_page, 0x2e);
  // This is the effect of -k: zero-page addresses are kept as they are.
  EXPECT_FALSE(settings.zp_reloc_enabled);
  EXPECT_EQ(settings.init_cycles, 10'000'000);
  EXPECT_EQ(settings.play_cycles, 100'000);
  EXPECT_EQ(settings.dest_page, base::Settings{}.dest_page) << "a remedy never moves the destination";
}

TEST(Remedy, ReasonsNameWhatWasFound) {
  base::Settings settings;
  // The reason quotes this range from the settings, as $80-$ff.
  settings.zp_first = 0x80;
  settings.zp_last = 0xff;
  relocation::RemediesTried tried{};
  Remedies found;
  found.keep_zp = Remedies::ZeroPage::full;
  EXPECT_EQ(relocation::next_remedy(found, settings, tried)->reason, "the zero page does not fit into $80-$ff");
  // Both must start afresh: the -k just handed out has switched zp_reloc_enabled off, and with
  // that off it is not offered again.
  settings = {};
  tried = {};
  found.keep_zp = Remedies::ZeroPage::constrained;
  found.undocumented_opcode = 0xa7;
  found.range_first = 0x10;
  found.range_last = 0x11;
  // Selects the reason that speaks of workspace for the range remedy.
  found.range_for_workspace = true;
  // Each call moves on to the next remedy, so these three checks depend on their order: opcode,
  // range, zero page.
  EXPECT_EQ(relocation::next_remedy(found, settings, tried)->reason,
            "the analysis stopped at the undocumented opcode $a7");
  EXPECT_EQ(relocation::next_remedy(found, settings, tried)->reason,
            "the tune uses the page next to its data as workspace");
  EXPECT_EQ(relocation::next_remedy(found, settings, tried)->reason,
            "the tune's zero-page uses are part of the constraints");
}

TEST(Remedy, NothingThatChangesNothingOrPassesTheLimits) {
  struct Case {
    const char* label;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*given)(base::Settings&);
    std::vector<std::string> expected;
  };
  // A remedy whose effect the settings already have is skipped, and the rest keep their order. The
  // init budget stops at 50,000,000: from 20,000,000 it is raised to just that, and at 50,000,000
  // the option disappears. A play budget of 2,000,000,000 is left alone, without holding back the
  // other remedies.
  const std::vector<Case> cases = {
      {"defaults", [](base::Settings&) {}, {"-u", "-r 17-2e", "-k", "--init-cycles 10000000", "--play-cycles 100000"}},
      {"options already given",
       [](base::Settings& s) {
         s.undocumented = true;
         s.zp_reloc_enabled = false;
         s.src_first_page = 0x17;
         s.src_last_page = 0x2e;
       },
       {"--init-cycles 10000000", "--play-cycles 100000"}},
      {"init budget capped", [](base::Settings& s) { s.init_cycles = 20'000'000; },
       {"-u", "-r 17-2e", "-k", "--init-cycles 50000000", "--play-cycles 100000"}},
      {"init budget at the cap", [](base::Settings& s) { s.init_cycles = 50'000'000; },
       {"-u", "-r 17-2e", "-k", "--play-cycles 100000"}},
      {"play budget that would overflow", [](base::Settings& s) { s.play_cycles = 2'000'000'000; },
       {"-u", "-r 17-2e", "-k", "--init-cycles 10000000"}},
  };
  for (const Case& c : cases) {
    // New settings for each case, because all_retries leaves the remedies applied to them.
    base::Settings settings;
    c.given(settings);
    EXPECT_EQ(all_retries(every_remedy(), settings), c.expected) << c.label;
  }
  // With no hint recorded, the very first call must return nothing, even though default settings
  // leave room for every remedy.
  base::Settings settings;
  EXPECT_TRUE(all_retries(Remedies{}, settings).empty()) << "a failure without a hint has no remedy";
}

}  // namespace
