// The correction stage end to end on a migrated database with a scripted on-device correction:
// the request, the acceptance of the model's text against the numeric facts, both substitution
// passes, the usage counters and their failure line, and the metrics.
#include "post_processing/correction_stage.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "../support/app_database.hpp"
#include "../support/installed_platform.hpp"
#include "base/json_reader.hpp"
#include "correction/correction_prompts.hpp"
#include "platform/language_model.hpp"
#include "platform/sim/sim_language_model.hpp"
#include "store/database.hpp"

namespace corvane::post_processing {
namespace {

// An on-device correction whose answer the test scripts; it records every request and counts
// the texts it hands out and gets back.
struct ScriptedCorrection {
  // Returned whatever `answer` does, so a test can pair a status of no result with a text, or
  // success with none.
  std::int32_t status = kCorrectionOk;
  // The text handed out: the request's text through `answer`, or none.
  std::function<std::optional<std::string>(const std::string& text)> answer =
      [](const std::string& text) { return text; };
  // Runs after the request is recorded and before the answer is made, which lets a test change the
  // repository in the middle of the stage.
  std::function<void()> during_call;
  std::vector<std::string> requests;
  // Compared with `released`: equal counts mean that the stage gave back as many texts as it
  // received, including those it refused.
  int handed_out = 0;
  int released = 0;

  // Both functions capture `this`, so this object must outlive the seam made from it.
  OnDeviceCorrection seam() {
    return OnDeviceCorrection{[this](const char* request, char** out) {
                                requests.emplace_back(request);
                                if (during_call) during_call();
                                // The request is parsed as JSON so that the default answer can
                                // echo its text; the raw string stays in `requests` for exact
                                // comparison.
                                const auto parsed = json::parse_strict(request);
                                auto text = answer(parsed->at("text").get<std::string>());
                                // Without a text *out is left as the caller set it, and nothing is
                                // counted as handed out.
                                if (text) {
                                  *out = static_cast<char*>(std::malloc(text->size() + 1));
                                  // The extra byte copies the terminating NUL, which is all that
                                  // tells the receiver where the text ends.
                                  std::memcpy(*out, text->c_str(), text->size() + 1);
                                  ++handed_out;
                                }
                                return status;
                              },
                              [this](char* text) {
                                // A null text may be passed but is not counted, so that the two
                                // counts stay comparable; free() accepts null.
                                if (text != nullptr) ++released;
                                std::free(text);
                              }};
  }
};

// Each test gets its own rows and scripted correction. A test inserts rules, sets the script,
// calls run() and then reads the result, the recorded requests or the counters.
class CorrectionStage : public corvane::testing::AppDatabase {
 protected:
  // The values are spliced into the SQL, so they must not contain a single quote. `recognized`
  // also fills the normalized column and so has to be given in normalized form, such as "teh". The
  // time 'T' makes a row that was never counted easy to tell.
  void replacement(std::string id, std::string recognized, std::string preferred) {
    exec(
        "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, "
        "recognized_text, normalized_recognized, locale, source, created_at_utc, "
        "updated_at_utc) VALUES ('" +
        id + "', 'replacement', '" + preferred + "', 'p', '" + recognized + "', '" + recognized +
        "', 'und', 'manual', 'T', 'T')");
  }
  // `document` goes in as raw SQL: either NULL or a JSON text that brings its own single quotes.
  // The trigger fills its normalized column too.
  void snippet(std::string id, std::string trigger, std::string text,
               std::string document = "NULL") {
    exec(
        "INSERT INTO snippets (id, trigger_text, normalized_trigger, expansion_text, "
        "expansion_document_json, locale, created_at_utc, updated_at_utc) VALUES ('" +
        id + "', '" + trigger + "', '" + trigger + "', '" + text + "', " + document +
        ", 'und', 'T', 'T')");
  }
  // If the stage fails, the expectation reports it and an empty result is returned, so the test
  // goes on without reading a missing value.
  CorrectionResult run(std::string_view transcript, std::optional<std::string_view> locale,
                       bool practice = false) {
    auto result = run_correction_stage(repo(), transcript, locale, practice, correction_.seam());
    EXPECT_TRUE(result);
    return result ? *result : CorrectionResult{};
  }
  // Joins the count, the last use and the update time with spaces, with "-" for no last use. An
  // untouched row reads "0 - T". The row must exist, as the result is dereferenced unchecked.
  std::string counters(std::string_view table, std::string_view id) {
    return *text_of(
        "SELECT applied_count || ' ' || COALESCE(last_applied_at_utc, '-') || ' ' || "
        "updated_at_utc FROM " +
        std::string(table) + " WHERE id = '" + std::string(id) + "'");
  }

  // Shared by all runs of a test, so `requests` grows from run to run and is read by index.
  ScriptedCorrection correction_;
};

TEST_F(CorrectionStage, FillerRemovedAndTheRequestWritten) {
  const CorrectionResult result = run("Um, send it now", "en-US");
  // The one corrected word is the dropped "Um"; the new capital in "Send" does not count.
  EXPECT_EQ(result, (CorrectionResult{"Send it now", std::nullopt, 1, 0}));
  ASSERT_EQ(correction_.requests.size(), 1u);
  EXPECT_EQ(correction_.requests[0], R"({"locale":"en-US","text":"Send it now"})");
  EXPECT_EQ(correction_.released, correction_.handed_out);

  // Without a locale nothing is removed and the request carries null.
  EXPECT_EQ(run("Um, send it now", std::nullopt).text, "Um, send it now");
  EXPECT_EQ(correction_.requests[1], R"({"locale":null,"text":"Um, send it now"})");
  // The request keeps the locale as given, not the language.
  run("Hello \"you\"", "pt_BR");
  EXPECT_EQ(correction_.requests[2], R"({"locale":"pt_BR","text":"Hello \"you\""})");
}

// The language is what stands before the first "-" or "_", in lowercase: "pt_BR" gives "pt", and
// "yue" has no separator and stays whole. A missing locale, or one that starts with a separator,
// gives an empty language.
TEST(LanguageOfLocale, Cases) {
  const std::pair<std::optional<std::string_view>, const char*> cases[] = {
      {"en-US", "en"}, {"pt_BR", "pt"}, {"EN-us", "en"},    {"yue", "yue"}, {"-US", ""},
      {"_x", ""},      {"", ""},        {std::nullopt, ""}, {"És-x", "És"},  // only ASCII letters
                                                                             // are lowercased
  };
  for (const auto& [locale, language] : cases) {
    EXPECT_EQ(language_of_locale(locale), language) << locale.value_or("(none)");
  }
}

TEST_F(CorrectionStage, AcceptanceOfTheModelsText) {
  struct Case {
    const char* name;
    std::int32_t status;
    std::optional<std::string> answer;
    const char* transcript;
    const char* accepted;
    std::uint64_t words_corrected;
  };
  // An accepted text is trimmed at both ends. Its numbers must match those of the transcript:
  // "three" stands for 3 and passes, while 4 for 3, or no number at all, brings the transcript
  // back. So does a status other than success, even with a text, and an answer that is blank or
  // missing.
  const Case cases[] = {
      {"unchanged plus spaces", kCorrectionOk, "I have 3 apples \n ", "I have 3 apples",
       "I have 3 apples", 0},
      {"only white space", kCorrectionOk, " \t ", "I have 3 apples", "I have 3 apples", 0},
      {"number spelt out", kCorrectionOk, "I have three apples.", "I have 3 apples",
       "I have three apples.", 1},
      {"number changed", kCorrectionOk, "I have 4 apples.", "I have 3 apples", "I have 3 apples",
       0},
      {"number dropped", kCorrectionOk, "I have apples.", "I have 3 apples", "I have 3 apples", 0},
      {"wording fixed", kCorrectionOk, "  I need to buy two books.", "I need buy two book",
       "I need to buy two books.", 2},
      {"no result with a text", kCorrectionNone, "Something else", "keep me", "keep me", 0},
      {"bad request", kCorrectionBadRequest, std::nullopt, "keep me", "keep me", 0},
      {"success without a text", kCorrectionOk, std::nullopt, "keep me", "keep me", 0},
      {"ill-formed bytes are repaired", kCorrectionOk, "keep \xff me", "keep me",
       "keep \xef\xbf\xbd me", 0},  // U+FFFD is no metric word
  };
  for (const auto& c : cases) {
    correction_.status = c.status;
    // Holds the row by reference, which is enough because run() is called within the same loop
    // step and the next step replaces the function.
    correction_.answer = [&](const std::string&) { return c.answer; };
    const CorrectionResult result = run(c.transcript, "en");
    EXPECT_EQ(result.text, c.accepted) << c.name;
    EXPECT_EQ(result.words_corrected, c.words_corrected) << c.name;
    EXPECT_EQ(correction_.released, correction_.handed_out) << c.name;
  }
}

// Digits are compared in any case, so 4 for 3 is refused. "three" is refused as well, since for
// "yue" it does not count as a 3 and the number looks dropped.
TEST_F(CorrectionStage, NumbersOfAThreeLetterLanguageAreStillGuarded) {
  correction_.answer = [](const std::string&) { return std::string("I have 4 apples"); };
  EXPECT_EQ(run("I have 3 apples", "yue").text, "I have 3 apples");
  correction_.answer = [](const std::string&) { return std::string("I have three apples"); };
  EXPECT_EQ(run("I have 3 apples", "yue").text, "I have 3 apples");  // no number words there
}

// The text comes back with its white space as it was, not trimmed to nothing.
TEST_F(CorrectionStage, ABlankTextIsNotSentToTheModel) {
  const CorrectionResult result = run(" \n ", "en");
  EXPECT_TRUE(correction_.requests.empty());
  EXPECT_EQ(result.text, " \n ");
}

// Replacements run before snippets and feed them: "My signature" becomes "sig", which then
// triggers the snippet and becomes "Best regards". Swapping the passes would leave "sig" in the
// text.
TEST_F(CorrectionStage, ReplacementsThenSnippetsAndTheirCounters) {
  replacement("d-sig", "my signature", "sig");
  replacement("d-teh", "teh", "the");
  snippet(
      "s-sig", "sig", "Best regards",
      R"('{"blocks":[{"kind":"paragraph","spans":[{"text":"Best regards","bold":true,"italic":false}]}]}')");
  const CorrectionResult result = run("Teh end, teh <end>. My signature!", "en");
  // Matching ignores case, but the preferred text is written as stored, so "Teh" at the start
  // becomes "the" in lowercase.
  EXPECT_EQ(result.text, "the end, the <end>. Best regards!");
  // The same text as HTML: what surrounds the snippet is escaped, and its bold span becomes a
  // strong element.
  EXPECT_EQ(result.html, "the end, the &lt;end&gt;. <strong>Best regards</strong>!");
  EXPECT_EQ(result.dictionary_fixes, 4u);  // teh twice, my signature, then its snippet
  EXPECT_EQ(result.words_corrected, 0u);   // substitutions are not corrections

  const std::string teh = counters("dictionary_entries", "d-teh");
  EXPECT_EQ(teh.substr(0, 2), "2 ");
  // A time such as 2020-01-01T00:00:00.000Z has 24 characters and starts after "2 ". The
  // comparisons below show that one time is used for both columns and for all three rows of the
  // run.
  const std::string now = teh.substr(2, 24);
  EXPECT_EQ(teh, "2 " + now + " " + now);
  EXPECT_EQ(counters("dictionary_entries", "d-sig"), "1 " + now + " " + now);
  EXPECT_EQ(counters("snippets", "s-sig"), "1 " + now + " " + now);
}

// HTML comes only with a snippet that was applied; here there is none, and the "<" stays unescaped
// in the plain text.
TEST_F(CorrectionStage, AReplacementAloneGivesNoHtml) {
  replacement("d", "teh", "the");
  const CorrectionResult result = run("teh a < b", std::nullopt);
  EXPECT_EQ(result, (CorrectionResult{"the a < b", std::nullopt, 0, 1}));
}

TEST_F(CorrectionStage, PracticeChangesNoCounter) {
  replacement("d", "teh", "the");
  snippet("s", "the", "THE");
  // Makes any update of a dictionary row fail. A practice run that tried to count would therefore
  // write the failure line, so an empty stderr shows that it did not try.
  exec(
      "CREATE TRIGGER no_updates BEFORE UPDATE ON dictionary_entries "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  ::testing::internal::CaptureStderr();
  const CorrectionResult practice = run("teh", std::nullopt, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The counted run below needs the update to work again.
  exec("DROP TRIGGER no_updates");
  EXPECT_EQ(counters("dictionary_entries", "d"), "0 - T");
  EXPECT_EQ(counters("snippets", "s"), "0 - T");
  // Practice differs only in the counters; text, HTML and numbers are equal to those of a counted
  // run.
  EXPECT_EQ(practice, run("teh", std::nullopt, false));
  EXPECT_EQ(counters("snippets", "s").substr(0, 2), "1 ");
}

TEST_F(CorrectionStage, AFailedCounterUpdateWritesOneLineAndRollsBack) {
  replacement("d", "teh", "the");
  snippet("s", "cat", "CAT");
  // Only the snippet update fails. The dictionary row, which could be updated by itself, must
  // still end up unchanged.
  exec(
      "CREATE TRIGGER no_updates BEFORE UPDATE ON snippets "
      "BEGIN SELECT RAISE(ABORT, 'no'); END");
  ::testing::internal::CaptureStderr();
  const CorrectionResult result = run("teh cat", std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kUsageUpdateFailedLine);
  // The user still gets the substituted text and its numbers; only the counting is lost.
  EXPECT_EQ(result, (CorrectionResult{"the CAT", "the CAT", 0, 2}));
  EXPECT_EQ(counters("dictionary_entries", "d"), "0 - T");  // the whole update rolled back
  // An open transaction left behind would affect later work on the same connection.
  EXPECT_FALSE(repo()
                   .with_connection([](store::Connection& c) -> store::StoreResult<bool> {
                     return c.in_transaction();
                   })
                   .value());
}

TEST_F(CorrectionStage, APoisonedLockDuringTheCounterUpdate) {
  replacement("d", "teh", "the");
  // The model is called after the rules are loaded and before the uses are counted, so the
  // poisoning hits only the counter update and the text is still delivered.
  correction_.during_call = [&] { repo().poison_for_test(); };
  ::testing::internal::CaptureStderr();
  const CorrectionResult result = run("teh", std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), kUsageUpdateFailedLine);
  EXPECT_EQ(result, (CorrectionResult{"the", std::nullopt, 0, 1}));
}

TEST_F(CorrectionStage, RulesThatCannotBeLoadedFailTheStage) {
  // Without the table the snippet rules cannot be read. Unlike a failed count, this ends the stage
  // with an error.
  exec("DROP TABLE snippets");
  auto dropped = run_correction_stage(repo(), "teh", "en", false, correction_.seam());
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error(), ErrorCode::database_unavailable);
  repo().poison_for_test();
  auto poisoned = run_correction_stage(repo(), "teh", "en", false, correction_.seam());
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error(), ErrorCode::database_unavailable);
  // The rules are loaded before the model is asked, so neither failure costs a model call.
  EXPECT_TRUE(correction_.requests.empty());
}

TEST_F(CorrectionStage, ADamagedSnippetDoesNotStopTheDictation) {
  replacement("d", "teh", "the");
  // The outer single quotes belong to the SQL. The "heading" block cannot be used as a document,
  // so the stage falls back to the plain expansion text for both the text and the HTML.
  snippet("s", "sig", "Best regards", "'{\"blocks\":[{\"kind\":\"heading\"}]}'");
  ::testing::internal::CaptureStderr();
  const CorrectionResult result = run("teh sig", std::nullopt);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, (CorrectionResult{"the Best regards", "the Best regards", 0, 2}));
  // rfind() from position 0 can match only at the start, so this checks the prefix of the stderr
  // output.
  EXPECT_EQ(err.rfind("[snippets] ", 0), 0u);
}

// The kept rules against the rules compiled afresh, after edits through this connection and
// through a second one; a counted use keeps the compiled rules, an edit replaces them.
TEST_F(CorrectionStage, KeptRulesFollowEveryEditOfEitherConnection) {
  replacement("d", "teh", "the");
  snippet("s", "cat", "CAT");
  // Times of the past, as the stores write them: a counted use moves them forward.
  exec(
      "UPDATE dictionary_entries SET updated_at_utc = '2020-01-01T00:00:00.000Z'; "
      "UPDATE snippets SET updated_at_utc = '2020-01-01T00:00:00.000Z'");
  // A second connection to the same database, so its edits do not pass through repo() and the
  // cache has to notice them in the data.
  auto other = store::open_application_database(tmp_ / "data");
  ASSERT_TRUE(other) << other.error();
  substitution::RuleCache cache(repo());
  // Gives the address of the current rules: the same address means they were kept, a new one that
  // they were compiled again.
  const auto compiled = [&]() -> const substitution::RuleSets* {
    auto rules = cache.current();
    EXPECT_TRUE(rules);
    return rules ? rules->get() : nullptr;
  };
  // Held until the end of the test, so that the first rules stay alive and a later set cannot be
  // placed at their address.
  const auto kept_first = cache.current();
  ASSERT_TRUE(kept_first);
  const substitution::RuleSets* first = kept_first->get();
  EXPECT_EQ(compiled(), first);

  // Counting uses (the stage's own, not a practice) keeps them; so does a rolled-back edit.
  auto counted = run_correction_stage(cache, "teh cat", std::nullopt, false, correction_.seam());
  ASSERT_TRUE(counted);
  EXPECT_EQ(*counted, (CorrectionResult{"the CAT", "the CAT", 0, 2}));
  EXPECT_EQ(counters("dictionary_entries", "d").substr(0, 2), "1 ");
  EXPECT_EQ(compiled(), first);
  // The edit never takes effect, so the kept rules still match the data.
  exec("BEGIN; UPDATE dictionary_entries SET preferred_text = 'x' WHERE id = 'd'; ROLLBACK");
  EXPECT_EQ(compiled(), first);

  enum class Through { this_connection, other_connection };
  struct Edit {
    const char* name;
    Through through;
    const char* sql;
    // The expected result for "teh cat". The edits add up, so each row depends on those before it
    // and their order matters.
    const char* text;
  };
  // The new replacement turns "cat" into "dog" before the snippet can see it, and deleting it lets
  // the snippet apply again. When two rows share the key "teh", the newer one wins: 2000 beats
  // 1999 and gives "THE", then 2001 beats 2000 and gives "teh!".
  const Edit edits[] = {
      {"preferred text", Through::this_connection,
       "UPDATE dictionary_entries SET preferred_text = 'THE' WHERE id = 'd'", "THE CAT"},
      {"expansion", Through::other_connection,
       "UPDATE snippets SET expansion_text = 'Cat!' WHERE id = 's'", "THE Cat!"},
      {"new replacement", Through::other_connection,
       "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, "
       "recognized_text, normalized_recognized, locale, source, created_at_utc, updated_at_utc) "
       "VALUES ('e', 'replacement', 'dog', 'dog', 'cat', 'cat', 'und', 'manual', 'T', 'T')",
       "THE dog"},
      {"disabled", Through::this_connection,
       "UPDATE dictionary_entries SET enabled = 0 WHERE id = 'd'", "teh dog"},
      {"deleted", Through::other_connection, "DELETE FROM dictionary_entries WHERE id = 'e'",
       "teh Cat!"},
      {"same key in another language, older", Through::this_connection,
       "UPDATE dictionary_entries SET enabled = 1, updated_at_utc = '2000-01-01T00:00:00.000Z' "
       "WHERE id = 'd'; "
       "INSERT INTO dictionary_entries (id, kind, preferred_text, normalized_preferred, "
       "recognized_text, normalized_recognized, locale, source, created_at_utc, updated_at_utc) "
       "VALUES ('f', 'replacement', 'teh!', 'teh!', 'teh', 'teh', 'en', 'manual', 'T', "
       "'1999-01-01T00:00:00.000Z')",
       "THE Cat!"},
      // Only the time stamp moves, and it decides which row of the key is kept.
      {"older one saved again", Through::this_connection,
       "UPDATE dictionary_entries SET updated_at_utc = '2001-01-01T00:00:00.000Z' WHERE id = 'f'",
       "teh! Cat!"},
      {"snippet disabled", Through::other_connection,
       "UPDATE snippets SET enabled = 0 WHERE id = 's'", "teh! cat"},
  };
  for (const Edit& edit : edits) {
    SCOPED_TRACE(edit.name);
    if (edit.through == Through::this_connection) {
      exec(edit.sql);
    } else {
      auto done =
          other->with_connection([&](store::Connection& c) { return c.execute_batch(edit.sql); });
      ASSERT_TRUE(done) << done.error().debug();
    }
    // Both runs are practice: a counted use would move the time stamps to the present and upset
    // the choice between the two rows for "teh".
    auto kept = run_correction_stage(cache, "teh cat", std::nullopt, true, correction_.seam());
    // Given the repository and not the cache, the stage compiles the rules anew, which makes this
    // the reference for the kept ones.
    auto fresh = run_correction_stage(repo(), "teh cat", std::nullopt, true, correction_.seam());
    ASSERT_TRUE(kept);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(kept->text, edit.text);
    EXPECT_EQ(*kept, *fresh);
  }
  EXPECT_NE(compiled(), first);
}

TEST_F(CorrectionStage, TheProcessCorrectionReachesThePlatformModel) {
  // No seam is passed here, so the stage uses the process's own correction, which asks the
  // language model of the platform.
  auto model = std::make_shared<platform::SimLanguageModel>();
  model->reply_with_content({{"reasoning", "verb"}, {"text", "I need to buy two books."}});
  corvane::testing::use_facility(&platform::Platform::language_model, model);
  auto corrected = run_correction_stage(repo(), "I need buy two book", "en-GB", false);
  // Removed before the assertions, since a failed ASSERT leaves the test at once and would keep
  // the model installed for later tests.
  corvane::testing::use_facility(&platform::Platform::language_model, nullptr);
  ASSERT_TRUE(corrected);
  EXPECT_EQ(corrected->text, "I need to buy two books.");
  ASSERT_EQ(model->requests().size(), 1u);
  // The expected prompt is built for the same locale as the run, "en-GB", and compared with what
  // the model received.
  const auto prompts = correction::definition(correction::CorrectionPromptArm::productionReasoning,
                                              std::string("en-GB"));
  EXPECT_EQ(model->requests()[0].prompt, prompts.prompt("I need buy two book"));
  EXPECT_EQ(model->requests()[0].instructions, prompts.instructions);

  // This platform has no model: the cleaned text is used.
  auto plain = run_correction_stage(repo(), "Um, I need buy two book", "en", false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->text, "I need buy two book");
  // Only the dropped "Um" counts; without a model "buy two book" stays as it was spoken.
  EXPECT_EQ(plain->words_corrected, 1u);
}

}  // namespace
}  // namespace corvane::post_processing
