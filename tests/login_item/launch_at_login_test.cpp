/*
 * Checks the C calls that read and switch the launch-at-login setting against a simulated login
 * item. The fixture puts that item into the installed platform's login_item slot and empties the
 * slot after each test, so nothing carries over to the next one. The tables pair a starting status
 * with the expected result, and the switching table also counts the calls made on the item, which
 * shows when a request is settled without registering or unregistering.
 */
#include "zarqo/launch_at_login.h"

#include <gtest/gtest.h>

#include "../support/installed_platform.hpp"
#include "platform/sim/sim_login_item.hpp"

namespace corvane {
namespace {

using platform::LoginItemStatus;
using platform::SimLoginItem;

class LaunchAtLogin : public ::testing::Test {
 protected:
  // Replaces the item of the previous table row, so each row starts with fresh call counters. The
  // caller may keep the returned pointer to inspect the item after the switch.
  std::shared_ptr<SimLoginItem> install(LoginItemStatus status,
                                        SimLoginItem::Behaviour b = SimLoginItem::Behaviour()) {
    auto item = std::make_shared<SimLoginItem>(status, b);
    corvane::testing::use_facility(&platform::Platform::login_item, item);
    return item;
  }
  void TearDown() override {
    corvane::testing::use_facility(&platform::Platform::login_item, nullptr);
  }
};

TEST_F(LaunchAtLogin, EnabledOnlyForTheEnabledStatus) {
  struct Case {
    LoginItemStatus status;
    int want;
  } cases[] = {{LoginItemStatus::not_registered, ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED},
               {LoginItemStatus::enabled, ZARQO_LAUNCH_AT_LOGIN_ENABLED},
               {LoginItemStatus::requires_approval, ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED},
               {LoginItemStatus::not_found, ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED}};
  for (const auto& c : cases) {
    install(c.status);
    EXPECT_EQ(zarqo_launch_at_login_enabled(), c.want);
  }
}

// With no item even switching off fails, although the setting already reads as not enabled.
TEST_F(LaunchAtLogin, ARunWithoutALoginItemIsNeverEnabledAndCannotSwitch) {
  corvane::testing::use_facility(&platform::Platform::login_item, nullptr);
  EXPECT_EQ(zarqo_launch_at_login_enabled(), ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED);
  EXPECT_EQ(zarqo_set_launch_at_login(true), ZARQO_LAUNCH_AT_LOGIN_NOT_SET);
  EXPECT_EQ(zarqo_set_launch_at_login(false), ZARQO_LAUNCH_AT_LOGIN_NOT_SET);
}

TEST_F(LaunchAtLogin, Switching) {
  using B = SimLoginItem::Behaviour;
  struct Case {
    const char* what;
    LoginItemStatus initial;
    // By position: whether registering succeeds, the status it leaves, whether unregistering
    // succeeds, the status that leaves.
    B behaviour;
    bool enable;
    // 0 when the item ends in the state asked for, otherwise 1. A registration that is accepted
    // but ends in requires_approval therefore still counts as 1.
    int want;
    // No call is expected when the status already matches the request. Disabling a not_found item
    // makes no call either, but reports 1.
    int registers;
    int unregisters;
    LoginItemStatus after;
  } cases[] = {
      {"enable when enabled",
       LoginItemStatus::enabled,
       {},
       true,
       0,
       0,
       0,
       LoginItemStatus::enabled},
      {"enable", LoginItemStatus::not_registered, {}, true, 0, 1, 0, LoginItemStatus::enabled},
      {"enable needing approval",
       LoginItemStatus::not_registered,
       {true, LoginItemStatus::requires_approval},
       true,
       1,
       1,
       0,
       LoginItemStatus::requires_approval},
      {"enable refused",
       LoginItemStatus::not_registered,
       {false},
       true,
       1,
       1,
       0,
       LoginItemStatus::not_registered},
      {"enable when waiting for approval",
       LoginItemStatus::requires_approval,
       {},
       true,
       0,
       1,
       0,
       LoginItemStatus::enabled},
      {"disable when not registered",
       LoginItemStatus::not_registered,
       {},
       false,
       0,
       0,
       0,
       LoginItemStatus::not_registered},
      {"disable", LoginItemStatus::enabled, {}, false, 0, 0, 1, LoginItemStatus::not_registered},
      {"disable when waiting for approval",
       LoginItemStatus::requires_approval,
       {},
       false,
       0,
       0,
       1,
       LoginItemStatus::not_registered},
      {"disable when not found",
       LoginItemStatus::not_found,
       {},
       false,
       1,
       0,
       0,
       LoginItemStatus::not_found},
      {"disable refused",
       LoginItemStatus::enabled,
       {true, LoginItemStatus::enabled, false},
       false,
       1,
       0,
       1,
       LoginItemStatus::enabled},
      {"disable leaving another state",
       LoginItemStatus::enabled,
       {true, LoginItemStatus::enabled, true, LoginItemStatus::requires_approval},
       false,
       1,
       0,
       1,
       LoginItemStatus::requires_approval},
  };
  for (const auto& c : cases) {
    auto item = install(c.initial, c.behaviour);
    // The row's text names the case in a failure message, as the loop goes on after a failed
    // expectation.
    EXPECT_EQ(zarqo_set_launch_at_login(c.enable), c.want) << c.what;
    EXPECT_EQ(item->register_calls(), c.registers) << c.what;
    EXPECT_EQ(item->unregister_calls(), c.unregisters) << c.what;
    EXPECT_EQ(item->status(), c.after) << c.what;
  }
}

}  // namespace
}  // namespace corvane
