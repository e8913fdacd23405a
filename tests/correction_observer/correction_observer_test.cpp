// The correction observer through its C functions on the simulated desktop: capture, start, the
// single report after the typing settles, and every way watching ends.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../support/sim_world.hpp"
#include "zarqo/correction_observer.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using platform::sim::SimDesktop;
using FieldOptions = platform::sim::SimFieldOptions;

constexpr std::int32_t kPid = 77;
const char kInserted[] = "send it to acme today";

// What the core's context sees: the reports and the release.
struct Recorder {
  std::vector<std::vector<std::string>> reports;
  int releases = 0;
  bool on_main_thread = true;
  platform::MainThread* main = nullptr;
};

void record_edit(const char* inserted, const char* edited, const char* locale, void* context) {
  auto* recorder = static_cast<Recorder*>(context);
  recorder->reports.push_back({inserted, edited, locale});
  recorder->on_main_thread = recorder->on_main_thread && recorder->main->is_current();
}

void record_release(void* context) { static_cast<Recorder*>(context)->releases++; }

class CorrectionObserverTest : public ::testing::Test {
 public:
  void SetUp() override {
    world.desktop.add_application(kPid, "Mail", "org.example.mail");
    world.desktop.set_frontmost(kPid);
    recorder.main = &world.main;
  }

  // A field "Dear Bob, | Regards" captured before the insertion, then given the inserted text.
  ZarqoCorrectionObserver* capture_and_insert(FieldOptions options = {}) {
    field = world.desktop.add_field(kPid, u"Dear Bob,  Regards", {10, 0}, options);
    ZarqoCorrectionObserver* observer = zarqo_correction_observer_capture(kPid);
    world.desktop.user_edits(field, u"Dear Bob, send it to acme today Regards", 31);
    return observer;
  }

  uint8_t start(ZarqoCorrectionObserver* observer, const char* inserted = kInserted) {
    return zarqo_correction_observer_start(observer, inserted, "en", record_edit, record_release,
                                           &recorder);
  }

  testing::SimWorld world;
  Recorder recorder;
  SimDesktop::FieldId field = 0;
};

TEST_F(CorrectionObserverTest, ReportsTheEditOnceAfterTheTypingSettles) {
  ZarqoCorrectionObserver* observer = capture_and_insert();
  ASSERT_NE(observer, nullptr);
  ASSERT_EQ(start(observer), 1);
  // The caret left after the space that follows the fixed word.
  world.desktop.user_edits(field, u"Dear Bob, send it to ACME today Regards", 26);
  world.advance(499ms);
  EXPECT_TRUE(recorder.reports.empty());
  world.advance(1ms);
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.reports[0],
            (std::vector<std::string>{kInserted, "send it to ACME today", "en"}));
  EXPECT_TRUE(recorder.on_main_thread);
  EXPECT_EQ(recorder.releases, 1);

  // Watching has ended: later edits are ignored, and cancel frees without a second release.
  world.desktop.user_edits(field, u"Dear Bob, send it to Acme today Regards", 25);
  world.advance(1s);
  EXPECT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(world.desktop.active_watches(), 0u);
  zarqo_correction_observer_cancel(observer);
  EXPECT_EQ(recorder.releases, 1);
}

TEST_F(CorrectionObserverTest, EachChangeRestartsTheSettleDelayButNotTheLimit) {
  ZarqoCorrectionObserver* observer = capture_and_insert();
  ASSERT_EQ(start(observer), 1);
  // A change every 0.4 s: the check never comes, and the 45 s limit ends the watch anyway.
  for (int i = 0; i < 120; ++i) {
    world.desktop.user_edits(field,
                             i % 2 ? u"Dear Bob, send it to ACME today Regards"
                                   : u"Dear Bob, send it to ACMEE today Regards",
                             25);
    world.advance(400ms);
  }
  EXPECT_TRUE(recorder.reports.empty());
  EXPECT_EQ(recorder.releases, 1);
  EXPECT_EQ(world.main.pending_timers(), 0u);
  zarqo_correction_observer_cancel(observer);
  EXPECT_EQ(recorder.releases, 1);
}

TEST_F(CorrectionObserverTest, RegionEqualToTheInsertedTextKeepsWatching) {
  ZarqoCorrectionObserver* observer = capture_and_insert();
  ASSERT_EQ(start(observer), 1);
  // The user typed at the end of the field and took it back: the region is unchanged.
  world.desktop.user_edits(field, u"Dear Bob, send it to acme today Regards!", 40);
  world.advance(1s);
  EXPECT_TRUE(recorder.reports.empty());
  world.desktop.user_edits(field, u"Dear Bob, send it to ACME today Regards!", 26);
  world.advance(1s);
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.reports[0][1], "send it to ACME today");
  zarqo_correction_observer_cancel(observer);
}

// The user fixes the last word of a dictation at the end of "Notes: " and pauses inside it,
// longer than the settle delay: nothing is learned until the word has ended.
TEST_F(CorrectionObserverTest, AWordStillBeingTypedIsNotReported) {
  struct Case {
    const char* name;
    // After "Notes: to ACMEwa" then "Notes: to ACMEware" were typed: how the word ends.
    std::function<void(CorrectionObserverTest&)> end_word;
    // From the word's end to the report.
    std::chrono::milliseconds report_after;
    const char* edited;
  };
  const Case cases[] = {
      {"a space typed",
       [](CorrectionObserverTest& t) {
         t.world.desktop.user_edits(t.field, u"Notes: to ACMEware ", 19);
       },
       500ms, "to ACMEware"},
      {"punctuation typed",
       [](CorrectionObserverTest& t) {
         t.world.desktop.user_edits(t.field, u"Notes: to ACMEware.", 19);
       },
       500ms, "to ACMEware"},
      {"the caret moved to the word's start",
       [](CorrectionObserverTest& t) {
         t.world.desktop.user_edits(t.field, u"Notes: to ACMEware", 10);
       },
       500ms, "to ACMEware"},
      // The word is done when the field has been still long enough for the longest pause inside
      // a word.
      {"the field left alone", [](CorrectionObserverTest&) {}, 3s, "to ACMEware"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder = Recorder{};
    recorder.main = &world.main;
    field = world.desktop.add_field(kPid, u"Notes: ", {7, 0});
    ZarqoCorrectionObserver* observer = zarqo_correction_observer_capture(kPid);
    ASSERT_NE(observer, nullptr);
    world.desktop.user_edits(field, u"Notes: to acme", 14);
    ASSERT_EQ(start(observer, "to acme"), 1);
    // "acme" taken back to "ACM", then typed on in two bursts with pauses of a second.
    world.desktop.user_edits(field, u"Notes: to ACM", 13);
    world.advance(1s);
    world.desktop.user_edits(field, u"Notes: to ACMEwa", 16);
    world.advance(1s);
    world.desktop.user_edits(field, u"Notes: to ACMEware", 18);
    EXPECT_TRUE(recorder.reports.empty()) << "reported \"" << recorder.reports[0][1] << "\"";
    if (!recorder.reports.empty()) {
      zarqo_correction_observer_cancel(observer);
      continue;
    }
    // The word ends as soon as the last burst did (the stillness is counted from that burst).
    c.end_word(*this);
    world.advance(c.report_after - 1ms);
    EXPECT_TRUE(recorder.reports.empty());
    world.advance(1ms);
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_EQ(recorder.reports[0], (std::vector<std::string>{"to acme", c.edited, "en"}));
    zarqo_correction_observer_cancel(observer);
    EXPECT_EQ(recorder.releases, 1);
  }
}

TEST_F(CorrectionObserverTest, WatchingEndsWithoutAReport) {
  struct Case {
    const char* name;
    std::function<void(CorrectionObserverTest&, ZarqoCorrectionObserver*)> act;
  };
  const Case cases[] = {
      {"field destroyed",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver*) {
         t.world.desktop.user_edits(t.field, u"Dear Bob, send it to ACME today Regards", 25);
         t.world.desktop.destroy_field(t.field);
       }},
      {"focus moved before the check",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver*) {
         t.world.desktop.user_edits(t.field, u"Dear Bob, send it to ACME today Regards", 25);
         t.world.desktop.add_field(kPid, u"", {0, 0});
       }},
      {"cancelled by the core",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver* observer) {
         t.world.desktop.user_edits(t.field, u"Dear Bob, send it to ACME today Regards", 25);
         zarqo_correction_observer_cancel(observer);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder = Recorder{};
    recorder.main = &world.main;
    ZarqoCorrectionObserver* observer = capture_and_insert();
    ASSERT_EQ(start(observer), 1);
    c.act(*this, observer);
    world.advance(1s);
    EXPECT_TRUE(recorder.reports.empty());
    EXPECT_EQ(recorder.releases, 1);
    if (std::string(c.name) != "cancelled by the core") zarqo_correction_observer_cancel(observer);
    EXPECT_EQ(recorder.releases, 1);
  }
}

TEST_F(CorrectionObserverTest, CaptureRefusesFieldsItCannotWatch) {
  struct Case {
    const char* name;
    FieldOptions options;
  };
  FieldOptions secure;
  secure.secure = true;
  FieldOptions no_value;
  no_value.has_text_value = false;
  FieldOptions no_selection;
  no_selection.has_selection = false;
  const Case cases[] = {
      {"password field", secure}, {"no text value", no_value}, {"no selection", no_selection}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world.desktop.add_field(kPid, u"text", {0, 0}, c.options);
    EXPECT_EQ(zarqo_correction_observer_capture(kPid), nullptr);
  }
  world.desktop.focus_nothing(kPid);
  EXPECT_EQ(zarqo_correction_observer_capture(kPid), nullptr);
  zarqo_correction_observer_cancel(nullptr);
}

TEST_F(CorrectionObserverTest, CallsIntoTheApplicationCarryTheShortTimeout) {
  world.desktop.add_field(kPid, u"text", {4, 0});
  world.desktop.set_response_time(kPid, 140ms);
  ZarqoCorrectionObserver* observer = zarqo_correction_observer_capture(kPid);
  EXPECT_NE(observer, nullptr);
  zarqo_correction_observer_cancel(observer);
  // An application that takes a second to answer is not waited for.
  world.desktop.set_response_time(kPid, 1s);
  EXPECT_EQ(zarqo_correction_observer_capture(kPid), nullptr);
}

TEST_F(CorrectionObserverTest, StartRefusals) {
  struct Case {
    const char* name;
    std::function<uint8_t(CorrectionObserverTest&, ZarqoCorrectionObserver*)> start;
    // Releases once the handle is cancelled: a refused start leaves the context with the caller.
    int releases = 0;
  };
  const Case cases[] = {
      {"empty inserted text",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver* o) { return t.start(o, ""); }},
      {"inserted text not UTF-8",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver* o) { return t.start(o, "\xc3"); }},
      {"no callback",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver* o) {
         return zarqo_correction_observer_start(o, kInserted, "en", nullptr, record_release,
                                                &t.recorder);
       }},
      {"no release",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver* o) {
         return zarqo_correction_observer_start(o, kInserted, "en", record_edit, nullptr,
                                                &t.recorder);
       }},
      {"null locale",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver* o) {
         return zarqo_correction_observer_start(o, kInserted, nullptr, record_edit, record_release,
                                                &t.recorder);
       }},
      {"focus moved",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver* o) {
         t.world.desktop.add_field(kPid, u"", {0, 0});
         return t.start(o);
       }},
      {"no notifications",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver* o) {
         t.world.desktop.fail_watches(true);
         uint8_t started = t.start(o);
         t.world.desktop.fail_watches(false);
         return started;
       }},
      // The context of the first, successful start is released once; the second is refused.
      {"started twice",
       [](CorrectionObserverTest& t, ZarqoCorrectionObserver* o) {
         EXPECT_EQ(t.start(o), 1);
         return t.start(o);
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorder = Recorder{};
    recorder.main = &world.main;
    ZarqoCorrectionObserver* observer = capture_and_insert();
    ASSERT_NE(observer, nullptr);
    EXPECT_EQ(c.start(*this, observer), 0);
    zarqo_correction_observer_cancel(observer);
    EXPECT_EQ(recorder.releases, c.releases);
  }
  EXPECT_EQ(zarqo_correction_observer_start(nullptr, kInserted, "en", record_edit, record_release,
                                            &recorder),
            0);
}

TEST_F(CorrectionObserverTest, WholeValueOfAnEmptyFieldIsTheRegion) {
  field = world.desktop.add_field(kPid, u"", {0, 0});
  ZarqoCorrectionObserver* observer = zarqo_correction_observer_capture(kPid);
  world.desktop.user_edits(field, u"meet at acme", 12);
  ASSERT_EQ(zarqo_correction_observer_start(observer, "meet at acme", "und", record_edit,
                                            record_release, &recorder),
            1);
  // The caret still ends the fixed word: it is reported once the field has been still for 3 s.
  world.desktop.user_edits(field, u"meet at ACME", 12);
  world.advance(2999ms);
  EXPECT_TRUE(recorder.reports.empty());
  world.advance(1ms);
  ASSERT_EQ(recorder.reports.size(), 1u);
  EXPECT_EQ(recorder.reports[0], (std::vector<std::string>{"meet at acme", "meet at ACME", "und"}));
  zarqo_correction_observer_cancel(observer);
}

TEST_F(CorrectionObserverTest, TermIsDistinctive) {
  world.spell_checker.add_language("en", {"hello", "acme", "Acme", "A", "straße", "today"});
  struct Case {
    const char* term;
    const char* language;
    uint8_t distinctive;
  };
  const Case cases[] = {
      {"iPhone", "en", 1},  // a capital after the first character
      {"ACME", "en", 1},    // all capitals
      {"mp3", "en", 1},     // letters with a digit
      {"ÉCOLE", "en", 1},   // all capitals beyond ASCII
      {"hello", "en", 0},   // known, lower case
      {"Acme", "en", 0},    // known, one leading capital
      {"A", "en", 0},       // a single capital is not all capitals
      {"Q", "en", 1},       // ... but the spell checker rejects this one
      {"Zarqo", "en", 1},   // unknown spelling
      {"straße", "en", 0},  // its upper-case form differs, and it is known
      {"Zarqo", "und", 0},  // no dictionary for the language: not misspelled
      {"123", "en", 0},     // no letter
      {"", "en", 0},       {"ACME", "", 0}, {"\xff", "en", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zarqo_correction_term_is_distinctive(c.term, c.language), c.distinctive)
        << c.term << " / " << c.language;
  }
  EXPECT_EQ(zarqo_correction_term_is_distinctive(nullptr, "en"), 0);
  EXPECT_EQ(zarqo_correction_term_is_distinctive("ACME", nullptr), 0);
}

}  // namespace
}  // namespace corvane
