// The insertion router's view of the application over the shell.
#include "lib/shell_insertion_host.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "editor_insertion/editor_replies.hpp"
#include "lib_world.hpp"

namespace corvane::lib::testing {
namespace {

using editor_insertion::WindowFocus;
using ShellInsertionHostTest = LibWorld;

TEST_F(ShellInsertionHostTest, AsksTheMainThreadForFocusAndSendsRequestsToOneWindow) {
  ShellInsertionHost insertion(shell, shell, nullptr, events, services, steady_clock());
  start();
  EXPECT_EQ(insertion.window_focus("scratchpad"), WindowFocus::unfocused);
  shell.focus("scratchpad");
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(insertion.window_focus("scratchpad"), WindowFocus::focused);
  EXPECT_EQ(insertion.window_focus("hub"), WindowFocus::unfocused);
  EXPECT_EQ(insertion.window_focus("bar"), WindowFocus::absent);

  editor_insertion::LocalDictationRequest request;
  request.kind = editor_insertion::LocalDictationRequest::Kind::capture;
  request.request_id = "r1";
  request.target_id = "t1";
  EXPECT_TRUE(insertion.emit_editor_request("scratchpad", request));
  EXPECT_EQ(payloads("scratchpad", "editor-dictation://request"),
            std::vector<std::string>{R"({"kind":"capture","request_id":"r1","target_id":"t1"})"});
  EXPECT_TRUE(payloads("hub", "editor-dictation://request").empty());
  EXPECT_FALSE(insertion.emit_editor_request("bar", request));

  EXPECT_EQ(insertion.bundle_identifier(), "sh.zarqo.velloth");
  EXPECT_EQ(insertion.editor_replies(), nullptr);
  auto replies = std::make_shared<editor_insertion::EditorReplies>();
  services.manage(replies);
  EXPECT_EQ(insertion.editor_replies(), replies);

  // Once the loop has ended nobody can tell.
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.wait_for_run());
  EXPECT_EQ(insertion.window_focus("hub"), WindowFocus::unknown);
}

// All of the router's windows in one question: each answer in the order asked, whichever exist.
TEST_F(ShellInsertionHostTest, AnswersSeveralWindowsInTheirOrder) {
  ShellInsertionHost insertion(shell, shell, nullptr, events, services, steady_clock());
  start();
  shell.focus("hub");
  ASSERT_TRUE(shell.settle());
  const std::string_view labels[] = {"bar", "scratchpad", "notes", "hub"};
  EXPECT_EQ(insertion.windows_focus(labels),
            (std::vector<WindowFocus>{WindowFocus::absent, WindowFocus::unfocused,
                                      WindowFocus::absent, WindowFocus::focused}));
  EXPECT_TRUE(insertion.windows_focus({}).empty());

  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.wait_for_run());
  EXPECT_EQ(insertion.windows_focus(labels),
            (std::vector<WindowFocus>{WindowFocus::absent, WindowFocus::unknown,
                                      WindowFocus::absent, WindowFocus::unknown}));
}

// Another process's window in front: none of ours can have the focus, whatever the main thread
// would say, and it is not asked (it answers nothing once its loop has ended). Our own process in
// front, or nobody: the main thread tells.
TEST_F(ShellInsertionHostTest, AnotherApplicationInFrontAnswersWithoutTheMainThread) {
  platform::sim::SimDesktop& desktop = world.desktop;
  ShellInsertionHost insertion(shell, shell, &desktop, events, services, steady_clock());
  start();
  shell.focus("scratchpad");
  ASSERT_TRUE(shell.settle());
  const std::string_view labels[] = {"bar", "scratchpad", "hub"};
  const std::vector<WindowFocus> ours{WindowFocus::absent, WindowFocus::focused,
                                      WindowFocus::unfocused};
  EXPECT_EQ(insertion.windows_focus(labels), ours);
  desktop.add_application(::getpid(), "Corvane", "sh.zarqo.velloth");
  desktop.set_frontmost(::getpid());
  EXPECT_EQ(insertion.windows_focus(labels), ours);

  desktop.add_application(4242, "Editor", "org.example.editor");
  desktop.set_frontmost(4242);
  ASSERT_TRUE(shell.request_exit(0));
  ASSERT_TRUE(shell.wait_for_run());
  EXPECT_EQ(insertion.windows_focus(labels),
            (std::vector<WindowFocus>{WindowFocus::absent, WindowFocus::unfocused,
                                      WindowFocus::unfocused}));
  desktop.set_frontmost(::getpid());
  EXPECT_EQ(
      insertion.windows_focus(labels),
      (std::vector<WindowFocus>{WindowFocus::absent, WindowFocus::unknown, WindowFocus::unknown}));
}

}  // namespace
}  // namespace corvane::lib::testing
