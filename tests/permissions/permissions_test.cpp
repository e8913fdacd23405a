/*
 * Runs permission requests against simulated system permissions and a simulated settings opener,
 * then checks both the answer and what the system was actually asked. A request for a missing
 * permission may show a system prompt, open a settings pane or do both, depending on the kind and
 * its current state. Each test installs a starting state together with the results its prompts
 * will give, makes the request, and reads back the recorded calls and opened panes. The start-up
 * prompt goes through the same simulations but drops its errors.
 */
#include "permissions/permissions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/json_writer.hpp"
#include "platform/platform.hpp"
#include "platform/sim/sim_opener.hpp"
#include "platform/sim/sim_platform.hpp"
#include "platform/sim/sim_system_permissions.hpp"

namespace corvane::permissions {
namespace {

using platform::MicrophoneAuthorization;
using platform::SimSystemPermissions;
using Call = SimSystemPermissions::Call;

using platform::SettingsFailure;
using platform::SettingsPane;
using Panes = std::vector<SettingsPane>;

// What a request answered; nothing when it failed.
std::optional<PermissionRequestOutcome> outcome_of(const platform::Platform& platform,
                                                   PermissionKind kind) {
  // An error becomes an empty optional, which equals no outcome, so comparing the result with an
  // expected outcome also fails when the request was refused.
  auto answer = request_system_permission(platform, kind);
  if (!answer) return std::nullopt;
  return *answer;
}

// The platform shares ownership of both simulations with the fixture, so tests can read what was
// recorded after handing the platform to the code under test.
class Permissions : public ::testing::Test {
 protected:
  // Replaces the whole permission simulation, so its record of calls starts empty. The opener is
  // kept, which means opened panes add up over several installs within one test.
  void install(SimSystemPermissions::State state,
               SimSystemPermissions::Answers answers = SimSystemPermissions::Answers()) {
    system_ = std::make_shared<SimSystemPermissions>(state, answers);
    platform_.permissions = system_;
  }
  void SetUp() override {
    opener_ = std::make_shared<platform::SimOpener>();
    platform_.opener = opener_;
    // The default state has everything granted; tests that need a missing permission install their
    // own.
    install(SimSystemPermissions::State());
  }

  std::shared_ptr<SimSystemPermissions> system_;
  std::shared_ptr<platform::SimOpener> opener_;
  platform::Platform platform_ = platform::sim::make_platform().platform;
};

// Kind names are matched exactly, so a capital letter is enough to be refused. The microphone is
// the one kind whose pane has a different name, sound.
TEST_F(Permissions, NamesAndJsonForms) {
  EXPECT_EQ(parse_permission_kind("microphone"), PermissionKind::microphone);
  EXPECT_EQ(parse_permission_kind("accessibility"), PermissionKind::accessibility);
  EXPECT_EQ(parse_permission_kind("input_monitoring"), PermissionKind::input_monitoring);
  EXPECT_FALSE(parse_permission_kind("Microphone"));
  EXPECT_FALSE(parse_permission_kind("screen_recording"));
  EXPECT_EQ(
      json::to_text(PermissionSnapshot{PermissionState::not_determined, PermissionState::denied,
                                       PermissionState::granted}),
      R"({"microphone":"not_determined","accessibility":"denied","input_monitoring":"granted"})");
  EXPECT_EQ(json::to_text(PermissionState::restricted), R"("restricted")");
  EXPECT_EQ(settings_pane(PermissionKind::microphone), SettingsPane::sound);
  EXPECT_EQ(settings_pane(PermissionKind::accessibility), SettingsPane::accessibility);
  EXPECT_EQ(settings_pane(PermissionKind::input_monitoring), SettingsPane::input_monitoring);
}

// Reading a snapshot must only query: the recorded calls are the three state reads, with no prompt
// among them.
TEST_F(Permissions, SnapshotReadsTheThreeStatesInOrder) {
  struct Case {
    MicrophoneAuthorization microphone;
    PermissionState want;
  } cases[] = {
      {MicrophoneAuthorization::not_determined, PermissionState::not_determined},
      {MicrophoneAuthorization::restricted, PermissionState::restricted},
      {MicrophoneAuthorization::denied, PermissionState::denied},
      {MicrophoneAuthorization::authorized, PermissionState::granted},
  };
  for (const auto& c : cases) {
    // Accessibility is missing and input monitoring granted, so swapping the two fields would
    // change the result.
    install({c.microphone, false, true});
    EXPECT_EQ(permission_snapshot(*system_),
              (PermissionSnapshot{c.want, PermissionState::denied, PermissionState::granted}));
    EXPECT_EQ(system_->calls(),
              (std::vector<Call>{Call::microphone_authorization, Call::accessibility_trusted,
                                 Call::input_monitoring_granted}));
  }
}

// Relies on the default state from SetUp. With nothing missing, neither a direct request nor the
// start-up prompt may bother the user.
TEST_F(Permissions, EverythingGrantedAsksNothing) {
  EXPECT_EQ(permission_snapshot(*system_),
            (PermissionSnapshot{PermissionState::granted, PermissionState::granted,
                                PermissionState::granted}));
  for (auto kind : {PermissionKind::microphone, PermissionKind::accessibility,
                    PermissionKind::input_monitoring}) {
    EXPECT_EQ(outcome_of(platform_, kind), PermissionRequestOutcome::already_granted);
  }
  prompt_missing_permission(platform_);
  EXPECT_TRUE(system_->requests().empty());
  EXPECT_TRUE(opener_->opened().empty());
}

// While the microphone is undecided the system prompt is the whole request. The outcome is
// "prompted" even if the user declines, and no pane is opened on top of the refusal.
TEST_F(Permissions, MicrophoneNeverAskedShowsThePromptOnly) {
  for (auto answer : {MicrophoneAuthorization::authorized, MicrophoneAuthorization::denied}) {
    // The first braces are the state before the request, the second what each prompt will result
    // in.
    install({MicrophoneAuthorization::not_determined, true, true}, {answer, false, false});
    EXPECT_EQ(outcome_of(platform_, PermissionKind::microphone),
              PermissionRequestOutcome::prompted);
    EXPECT_EQ(system_->requests(), std::vector<Call>{Call::request_microphone_access});
    // The simulated answer becomes the new state, so a later read sees granted or denied, no
    // longer undecided.
    EXPECT_EQ(permission_state(*system_, PermissionKind::microphone),
              answer == MicrophoneAuthorization::authorized ? PermissionState::granted
                                                            : PermissionState::denied);
  }
  EXPECT_TRUE(opener_->opened().empty());
}

// Once the microphone has been decided against, no prompt is tried and the request goes straight
// to the settings.
TEST_F(Permissions, MicrophoneDeniedOrRestrictedOpensItsPane) {
  for (auto state : {MicrophoneAuthorization::denied, MicrophoneAuthorization::restricted}) {
    install({state, true, true});
    EXPECT_EQ(outcome_of(platform_, PermissionKind::microphone),
              PermissionRequestOutcome::settings_opened);
    EXPECT_TRUE(system_->requests().empty());
  }
  // Two entries, one per turn, because the opener survives each install.
  EXPECT_EQ(opener_->opened(), (Panes{SettingsPane::sound, SettingsPane::sound}));
}

// Unlike the microphone, these two kinds are prompted even when currently denied. The pane is a
// fallback, opened only if the permission is still missing after the prompt.
TEST_F(Permissions, PromptThatGrantsOpensNoPaneOtherwiseThePaneFollows) {
  struct Case {
    PermissionKind kind;
    Call request;
    SettingsPane pane;
  } cases[] = {
      {PermissionKind::accessibility, Call::prompt_for_accessibility, SettingsPane::accessibility},
      {PermissionKind::input_monitoring, Call::request_input_monitoring,
       SettingsPane::input_monitoring},
  };
  for (const auto& c : cases) {
    for (bool granted_by_prompt : {true, false}) {
      install({MicrophoneAuthorization::authorized, false, false},
              {MicrophoneAuthorization::authorized, granted_by_prompt, granted_by_prompt});
      // Panes from earlier turns are still recorded, so each turn compares with the count before
      // its own request. Over the four turns the count goes 0, 1, 1, 2.
      auto before = opener_->opened().size();
      EXPECT_EQ(outcome_of(platform_, c.kind), granted_by_prompt
                                                   ? PermissionRequestOutcome::prompted
                                                   : PermissionRequestOutcome::settings_opened);
      EXPECT_EQ(system_->requests(), std::vector<Call>{c.request});
      auto opened = opener_->opened();
      if (granted_by_prompt) {
        EXPECT_EQ(opened.size(), before);
      } else {
        ASSERT_EQ(opened.size(), before + 1);
        EXPECT_EQ(opened.back(), c.pane);
      }
    }
  }
}

// A desktop setting switched on opens no window: the answer says which happened.
TEST_F(Permissions, ASettingTurnedOnIsToldApartFromSettingsOpened) {
  // The prompt answers are left at their default, which does not grant, so both requests below get
  // as far as the opener.
  install({MicrophoneAuthorization::authorized, false, false});
  opener_->answer(platform::SettingsOpened::setting_turned_on);
  EXPECT_EQ(outcome_of(platform_, PermissionKind::accessibility),
            PermissionRequestOutcome::setting_turned_on);
  opener_->answer(platform::SettingsOpened::window);
  EXPECT_EQ(outcome_of(platform_, PermissionKind::accessibility),
            PermissionRequestOutcome::settings_opened);
  EXPECT_EQ(json::to_text(PermissionRequestOutcome::setting_turned_on), R"("setting_turned_on")");
}

// Each start-up asks for one permission at most. With both missing only accessibility is
// requested, and input monitoring waits until accessibility is granted. The undecided microphone
// is left alone throughout.
TEST_F(Permissions, StartUpPromptAsksAccessibilityFirstAndNeverTheMicrophone) {
  install({MicrophoneAuthorization::not_determined, false, false});
  prompt_missing_permission(platform_);
  EXPECT_EQ(system_->requests(), std::vector<Call>{Call::prompt_for_accessibility});
  EXPECT_EQ(opener_->opened(), Panes{SettingsPane::accessibility});

  // A later start-up, once accessibility is granted.
  install({MicrophoneAuthorization::not_determined, true, false});
  prompt_missing_permission(platform_);
  EXPECT_EQ(system_->requests(), std::vector<Call>{Call::request_input_monitoring});
  // Only the last pane is compared, since the accessibility pane from the first start-up is still
  // on record.
  EXPECT_EQ(opener_->opened().back(), SettingsPane::input_monitoring);

  // Errors of the request are dropped.
  opener_->fail_with(SettingsFailure::failed);
  // The microphone is denied here too, yet the only request is for accessibility. The failing
  // opener shows nowhere, as the start-up prompt returns nothing.
  install({MicrophoneAuthorization::denied, false, true});
  prompt_missing_permission(platform_);
  EXPECT_EQ(system_->requests(), std::vector<Call>{Call::prompt_for_accessibility});
}

// A request that opened nothing never answers success: the page would wait for settings that
// never appeared.
TEST_F(Permissions, SettingsThatCannotBeOpenedAnswerWhy) {
  // The two failures are answered differently. A pane that failed to open gives the kind's own
  // denied error, while having nothing to open gives the same settings error for every kind.
  struct Case {
    std::optional<SettingsFailure> failure;  // none: a run without an opener
    PermissionKind kind;
    ErrorCode answer;
  } cases[] = {
      {SettingsFailure::failed, PermissionKind::microphone, ErrorCode::microphone_denied},
      {SettingsFailure::failed, PermissionKind::accessibility, ErrorCode::accessibility_denied},
      {SettingsFailure::failed, PermissionKind::input_monitoring,
       ErrorCode::input_monitoring_denied},
      {SettingsFailure::nothing_to_open, PermissionKind::microphone,
       ErrorCode::system_settings_unavailable},
      {SettingsFailure::nothing_to_open, PermissionKind::accessibility,
       ErrorCode::system_settings_unavailable},
      {SettingsFailure::nothing_to_open, PermissionKind::input_monitoring,
       ErrorCode::system_settings_unavailable},
      {std::nullopt, PermissionKind::microphone, ErrorCode::system_settings_unavailable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(permission_kind_name(c.kind)));
    // An empty failure removes the opener altogether, which must be answered like an opener with
    // nothing to open.
    platform_.opener = c.failure ? opener_ : nullptr;
    opener_->fail_with(c.failure);
    // Everything is denied and no prompt grants, so each kind depends on the opener. The fresh
    // install also keeps one row's prompts out of the next.
    install({MicrophoneAuthorization::denied, false, false});
    auto answer = request_system_permission(platform_, c.kind);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.answer);
  }
  // Granted needs no settings, so a broken opener does not matter.
  platform_.opener = opener_;
  // Would make any attempt to open settings fail, so success here shows that the granted state is
  // checked first.
  opener_->fail_with(SettingsFailure::failed);
  install(SimSystemPermissions::State());
  EXPECT_TRUE(request_system_permission(platform_, PermissionKind::accessibility));
}

}  // namespace
}  // namespace corvane::permissions
