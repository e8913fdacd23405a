/*
 * Tests how onboarding progress is written as JSON, read back and kept in a settings row. Two
 * readers follow different rules: read_stored_onboarding makes usable progress even of odd
 * records, falling back to the microphone step, while deserialize_onboarding_progress refuses a
 * wrong form with an error. The database tests save and load through save_onboarding and
 * get_onboarding, and use the fixture's helpers to see or plant the raw row.
 */
#include "settings/onboarding.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_writer.hpp"
#include "settings_db.hpp"

namespace corvane::settings {
namespace {

using Step = OnboardingStepId;

// TEST_F takes the suite name from the class, so this gives the database tests a name of their own
// over the shared fixture.
class Onboarding : public testing::SettingsDb {};

OnboardingProgress progress(std::uint8_t version, Step step, bool completed) {
  return {version, step, completed};
}

TEST(OnboardingJson, StepNamesAndRecordForm) {
  const char* names[] = {"welcome", "microphone",   "languages",    "shortcut",  "message", "email",
                         "list",    "speed-result", "time-savings", "first-use", "complete"};
  // The casts rely on the enumerators running from 0 to 10 in the order of the names. A step
  // inserted in the middle would shift the later pairs and fail here.
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(onboarding_step_name(static_cast<Step>(i)), names[i]);
    EXPECT_EQ(parse_onboarding_step(names[i]), static_cast<Step>(i));
  }
  // Names match exactly: an underscore for the hyphen or a capital letter gives no step.
  EXPECT_FALSE(parse_onboarding_step("speed_result"));
  EXPECT_FALSE(parse_onboarding_step("Welcome"));
  EXPECT_EQ(json::to_text(progress(2, Step::speed_result, false)),
            R"({"schema_version":2,"current_step":"speed-result","completed":false})");
}

// The integer version 2 makes the step a name; otherwise it is taken as an old step number, where
// 2 gives shortcut, 3 and 4 give email, and the rest give microphone. The names welcome and
// complete also lead to microphone while the flow is unfinished. Only a boolean true counts as
// completed: with the string "true" and step 2, the result is shortcut, not complete.
TEST(OnboardingJson, StoredValuesReadByTheFixedRules) {
  struct Case {
    const char* stored;
    Step step;
    bool completed;
  } cases[] = {
      {R"({"schema_version":2,"current_step":"languages","completed":false})", Step::languages,
       false},
      {R"({"schema_version":2,"current_step":"languages"})", Step::languages, false},
      {R"({"schema_version":2,"current_step":"welcome"})", Step::microphone, false},
      {R"({"schema_version":2,"current_step":"complete"})", Step::microphone, false},
      {R"({"schema_version":2,"current_step":"later"})", Step::microphone, false},
      {R"({"schema_version":2,"current_step":3})", Step::microphone, false},
      {R"({"schema_version":2})", Step::microphone, false},
      // 2.0 and "2" are not the version 2: the record is read as an old one.
      {R"({"schema_version":2.0,"current_step":"languages"})", Step::microphone, false},
      {R"({"schema_version":2.0,"current_step":2})", Step::shortcut, false},
      {R"({"schema_version":"2","current_step":"languages"})", Step::microphone, false},
      {R"({"schema_version":1,"current_step":3})", Step::email, false},
      // Old records numbered their steps.
      {R"({"current_step":0})", Step::microphone, false},
      {R"({"current_step":1})", Step::microphone, false},
      {R"({"current_step":2})", Step::shortcut, false},
      {R"({"current_step":3})", Step::email, false},
      {R"({"current_step":4})", Step::email, false},
      {R"({"current_step":5})", Step::microphone, false},
      {R"({"current_step":7})", Step::microphone, false},
      {R"({"current_step":-1})", Step::microphone, false},
      {R"({"current_step":2.0})", Step::microphone, false},
      {R"({"current_step":"list"})", Step::microphone, false},
      // Completed wins whatever else is there.
      {R"({"completed":true})", Step::complete, true},
      {R"({"completed":true,"schema_version":2,"current_step":"list"})", Step::complete, true},
      {R"({"completed":true,"current_step":2})", Step::complete, true},
      {R"({"completed":"true","current_step":2})", Step::shortcut, false},
      {R"({"schema_version":2,"current_step":"list","completed":false})", Step::list, false},
      {R"([1,2])", Step::microphone, false},
      {R"("list")", Step::microphone, false},
      {R"(null)", Step::microphone, false},
  };
  for (const auto& c : cases) {
    auto value = json::Value::parse(c.stored);
    // The wanted version is 2 for each row, so an old record is brought up to date as it is read.
    EXPECT_EQ(read_stored_onboarding(value), progress(2, c.step, c.completed)) << c.stored;
  }
}

// This reader checks the form and corrects nothing: version 255, the largest u8, is kept, and a
// completed record may still name the email step. Unknown members are ignored.
TEST(OnboardingJson, ProgressArgument) {
  // The parse result is dereferenced unchecked, so the texts passed in must be valid JSON.
  auto read = [](const char* text) {
    return deserialize_onboarding_progress(*json::parse_strict(text));
  };
  auto ok = read(R"({"completed":true,"current_step":"email","schema_version":255,"x":[]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, progress(255, Step::email, true));
  struct Case {
    const char* text;
    const char* message;
  } refused[] = {
      {R"({"schema_version":300,"current_step":"email","completed":false})",
       "invalid value: integer `300`, expected u8"},
      {R"({"schema_version":-1,"current_step":"email","completed":false})",
       "invalid value: integer `-1`, expected u8"},
      {R"({"schema_version":2.0,"current_step":"email","completed":false})",
       "invalid type: floating point `2.0`, expected u8"},
      {R"({"schema_version":2,"current_step":"email"})", "missing field `completed`"},
      {R"({"current_step":"email","completed":false})", "missing field `schema_version`"},
      {R"({"schema_version":2,"current_step":"Email","completed":false})", nullptr},
      {R"({"schema_version":2,"current_step":4,"completed":false})", nullptr},
      {R"({"schema_version":2,"current_step":"email","completed":null})", nullptr},
      {R"([])", nullptr},
  };
  for (const auto& c : refused) {
    auto p = read(c.text);
    ASSERT_FALSE(p) << c.text;
    // A null message means that only the refusal is checked, not its wording.
    if (c.message) {
      EXPECT_EQ(p.error(), c.message);
    }
  }
}

// A missing row is not an error; it answers with the first step of the current version.
TEST_F(Onboarding, NothingStoredIsTheStartOfTheFlow) {
  auto got = get_onboarding(repo());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, progress(2, Step::microphone, false));
}

// Saving stores version 2 whatever was sent, turns an unfinished welcome or complete into
// microphone, and sets the step of a completed record to complete. For example, version 0 at list
// with completed true is stored as version 2, complete, true.
TEST_F(Onboarding, SaveNormalisesAndGetAnswersTheSame) {
  struct Case {
    OnboardingProgress sent;
    const char* stored;
  } cases[] = {
      {progress(1, Step::message, false),
       R"({"schema_version":2,"current_step":"message","completed":false})"},
      {progress(2, Step::welcome, false),
       R"({"schema_version":2,"current_step":"microphone","completed":false})"},
      {progress(2, Step::complete, false),
       R"({"schema_version":2,"current_step":"microphone","completed":false})"},
      {progress(0, Step::list, true),
       R"({"schema_version":2,"current_step":"complete","completed":true})"},
      {progress(2, Step::first_use, false),
       R"({"schema_version":2,"current_step":"first-use","completed":false})"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(save_onboarding(repo(), c.sent));
    EXPECT_EQ(row(kOnboardingProgressKey), c.stored);
    // A fixed literal can match only if the time of saving comes from a controlled clock, not the
    // real one.
    EXPECT_EQ(updated_at(kOnboardingProgressKey), "2026-08-08T03:00:00Z");
    auto got = get_onboarding(repo());
    ASSERT_TRUE(got);
    EXPECT_EQ(json::to_text(*got), c.stored);
  }
}

TEST_F(Onboarding, StoredTextIsReadButNeverRewritten) {
  // The space after the comma and the extra member would both be lost if reading wrote the record
  // back in its own form.
  put(kOnboardingProgressKey, R"({"current_step":2, "extra":true})");
  EXPECT_EQ(*get_onboarding(repo()), progress(2, Step::shortcut, false));
  EXPECT_EQ(row(kOnboardingProgressKey), R"({"current_step":2, "extra":true})");

  // Text that does not parse is an error, unlike valid JSON of an odd shape, which falls back to
  // the microphone step.
  put(kOnboardingProgressKey, "{not json");
  EXPECT_EQ(get_onboarding(repo()).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(row(kOnboardingProgressKey), "{not json");
  // Saving again is how the flow recovers.
  ASSERT_TRUE(save_onboarding(repo(), progress(2, Step::email, false)));
  EXPECT_EQ(*get_onboarding(repo()), progress(2, Step::email, false));
}

// A failing database must not look like an empty one: get has to report the error here, not answer
// with the start of the flow.
TEST_F(Onboarding, DatabaseFailuresAnswerDatabaseUnavailable) {
  ASSERT_TRUE(save_onboarding(repo(), progress(2, Step::email, false)));
  repo().poison_for_test();
  EXPECT_EQ(get_onboarding(repo()).error(), ErrorCode::database_unavailable);
  EXPECT_EQ(save_onboarding(repo(), progress(2, Step::list, false)).error(),
            ErrorCode::database_unavailable);
}

TEST_F(Onboarding, FailedSaveLeavesTheRow) {
  // The row must exist first, because the trigger below fires on UPDATE and a first save would
  // insert. The test thus depends on a later save updating the row in place.
  ASSERT_TRUE(save_onboarding(repo(), progress(2, Step::email, false)));
  ASSERT_TRUE(repo().with_connection([](store::Connection& c) {
    return c.execute_plain(
        "CREATE TRIGGER refuse BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'no'); END");
  }));
  EXPECT_EQ(save_onboarding(repo(), progress(2, Step::list, false)).error(),
            ErrorCode::database_unavailable);
  // The earlier step, email, is still there, so the refused save changed nothing.
  EXPECT_EQ(*get_onboarding(repo()), progress(2, Step::email, false));
}

}  // namespace
}  // namespace corvane::settings
