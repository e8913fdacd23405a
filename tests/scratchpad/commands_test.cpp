// The scratchpad's commands as its page calls them through the command table, over the simulated
// shell: the window each accepts, the note commands end to end, and the window commands' effect
// on the scratchpad window and its close-handshake state.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "../lib/lib_world.hpp"
#include "../support/temp_dir.hpp"
#include "lib/command_table.hpp"
#include "platform/sim/sim_shell.hpp"
#include "store/database.hpp"
#include "store/repository.hpp"

namespace corvane::scratchpad {
namespace {

using corvane::testing::eventually;

using platform::sim::SimAnswer;

// Gives each test a migrated database in its own directory and the real command table behind the
// simulated shell, so a call takes the path of a page's call, from JSON arguments to JSON answer.
class ScratchpadCommands : public lib::testing::LibWorld {
 protected:
  // The repository and the window states are in place before start, since the handler it installs
  // serves commands that use them. If the database does not open, the fatal assertion ends SetUp
  // and gtest skips the test body.
  void SetUp() override {
    auto opened = store::open_application_database(temp / "data");
    ASSERT_TRUE(opened) << opened.error();
    services.manage(std::make_shared<store::Repository>(std::move(*opened)));
    add_window_states();
    start([this] { shell.set_command_handler(bindings::command_handler(app)); });
  }

  // Waits for at most 30 seconds. A missing answer is recorded as a failure and replaced by a
  // default one, so the caller can go on without checking for it.
  SimAnswer call(std::string_view window, std::string_view command, std::string_view args = "{}") {
    auto answer = shell.invoke_as(window, command, args)->wait(std::chrono::seconds(30));
    EXPECT_TRUE(answer) << command << " from " << window << ": no answer";
    return answer.value_or(SimAnswer{});
  }

  // The id goes in as raw JSON, so pass null or a string with its own quotes. The title and text
  // are placed between quotes without escaping and must not contain quotes, backslashes or control
  // characters.
  static std::string note_args(std::string_view id, std::string_view title, std::string_view text) {
    return std::string(R"({"input":{"id":)") + std::string(id) + R"(,"title":")" +
           std::string(title) + R"(","document":{"blocks":[{"kind":"paragraph","spans":[)" +
           R"({"text":")" + std::string(text) +
           R"(","bold":false,"italic":false,"underline":false}]}]}}})";
  }

  corvane::testing::TempDir temp;
};

// The arguments are well formed, so the "busy" answer comes from the window check and not from
// argument reading. The copy command has its own refusals further down.
TEST_F(ScratchpadCommands, EveryScratchpadCommandAnswersBusyToAnotherWindow) {
  const std::vector<std::pair<const char*, std::string>> calls = {
      {"list_scratchpad_notes", "{}"},
      {"save_scratchpad_note", note_args("null", "T", "x")},
      {"delete_scratchpad_note", R"({"id":"x"})"},
      {"ready_scratchpad", "{}"},
      {"finish_scratchpad_close", R"({"quit":true})"},
      {"expand_scratchpad", "{}"},
  };
  for (const char* window : {"hub", "notetaker"}) {
    for (const auto& [command, args] : calls) {
      auto answer = call(window, command, args);
      EXPECT_FALSE(answer.ok) << command << " from " << window;
      EXPECT_EQ(answer.json, "\"busy\"") << command << " from " << window;
    }
  }
  // A refusal must come before any effect: no ready flag, no approved quit, no exit, no maximised
  // window. The final listing shows that no note was saved and that the same command works from
  // the right window.
  EXPECT_FALSE(scratchpad_state->ready);
  EXPECT_FALSE(scratchpad_state->quit_approved);
  EXPECT_EQ(exit_requests, 0);
  EXPECT_FALSE(shell.window("scratchpad")->maximized);
  EXPECT_EQ(call("scratchpad", "list_scratchpad_notes").json, "[]");
}

TEST_F(ScratchpadCommands, NotesAreSavedListedAndDeleted) {
  // The empty title makes the save derive one from the text.
  auto saved = call("scratchpad", "save_scratchpad_note", note_args("null", "", "hello there"));
  ASSERT_TRUE(saved.ok) << saved.json;
  auto note = nlohmann::json::parse(saved.json);
  EXPECT_EQ(note["title"], "hello there");
  const std::string id = note["id"];
  auto listed = call("scratchpad", "list_scratchpad_notes");
  ASSERT_TRUE(listed.ok);
  // Compares the raw text, so the listing must write a note exactly as the save answered it,
  // fields in the same order.
  EXPECT_EQ(listed.json, "[" + saved.json + "]");

  // A save with an id that no row has is an error; it does not create a note under that id.
  auto unknown = call("scratchpad", "save_scratchpad_note",
                      note_args("\"0190a000-0000-7000-8000-000000000000\"", "T", "x"));
  EXPECT_EQ(unknown.json, "\"database_unavailable\"");
  EXPECT_FALSE(unknown.ok);

  // The id is left out, which is allowed, so the number given for "bold" is the only fault. It is
  // refused while the arguments are read, and the message names the argument and the command
  // instead of giving an error code.
  auto bad_flag = call("scratchpad", "save_scratchpad_note",
                       R"({"input":{"title":"t","document":{"blocks":[{"kind":"paragraph",)"
                       R"("spans":[{"text":"x","bold":1,"italic":false,"underline":false}]}]}}})");
  EXPECT_FALSE(bad_flag.ok);
  EXPECT_TRUE(
      bad_flag.json.starts_with("\"invalid args `input` for command `save_scratchpad_note`"))
      << bad_flag.json;

  EXPECT_EQ(call("scratchpad", "delete_scratchpad_note", R"({"id":")" + id + R"("})").json, "null");
  EXPECT_EQ(call("scratchpad", "list_scratchpad_notes").json, "[]");
}

TEST_F(ScratchpadCommands, ReadyAndFinishingTheCloseHandshake) {
  // The window is shown first, so that finding it hidden after the finish command means something.
  // The call goes through on_main because it touches the shell directly.
  ASSERT_TRUE(shell.on_main([this] { (void)shell.show_window("scratchpad"); }));
  EXPECT_EQ(call("scratchpad", "ready_scratchpad").json, "null");
  EXPECT_TRUE(scratchpad_state->ready);

  EXPECT_EQ(call("scratchpad", "finish_scratchpad_close", R"({"quit":false})").json, "null");
  EXPECT_FALSE(shell.window("scratchpad")->visible);
  EXPECT_FALSE(scratchpad_state->quit_approved);
  // Settles the shell before reading the counter, so an exit request still on its way would be
  // counted.
  ASSERT_TRUE(shell.settle());
  EXPECT_EQ(exit_requests, 0);

  // The approved quit is not asked of the page again. (The flag itself is read by the exit
  // request on the main thread, which may already have cleared it: what it lets through counts.)
  auto close_requests = [this] {
    std::size_t n = 0;
    for (const auto& e : shell.events("scratchpad")) n += e.event == "scratchpad://close-request";
    return n;
  };
  // The shell keeps its past events, so the check at the end compares against this count and not
  // against zero.
  const std::size_t asked_before = close_requests();
  EXPECT_EQ(call("scratchpad", "finish_scratchpad_close", R"({"quit":true})").json, "null");
  // The command may answer before the exit has been requested, so both the request and the shell's
  // ending are polled for.
  EXPECT_TRUE(eventually([this] { return exit_requests > 0; })) << "no exit was requested";
  EXPECT_TRUE(eventually([this] { return shell.ending().has_value(); }))
      << "the approved quit was held back";
  EXPECT_EQ(close_requests(), asked_before) << "the approved quit asked the scratchpad again";
}

// The command takes no target state. It reverses the current one, so two calls return the window
// to where it began.
TEST_F(ScratchpadCommands, ExpandTogglesBetweenMaximisedAndRestored) {
  EXPECT_EQ(call("scratchpad", "expand_scratchpad").json, "null");
  EXPECT_TRUE(shell.window("scratchpad")->maximized);
  EXPECT_EQ(call("scratchpad", "expand_scratchpad").json, "null");
  EXPECT_FALSE(shell.window("scratchpad")->maximized);
}

// Both forms belong to one clipboard item, plain text first, so a program that pastes can choose
// the form it understands. Two separate items would fail the size check.
TEST_F(ScratchpadCommands, CopyingANotePutsItsTextAndHtmlOnTheClipboardAsOneItem) {
  EXPECT_EQ(
      call("scratchpad", "copy_scratchpad_note", R"({"text":"a b","html":"<p>a <b>b</b></p>"})")
          .json,
      "null");
  auto items = world.desktop.clipboard();
  ASSERT_EQ(items.size(), 1u);
  ASSERT_EQ(items[0].representations.size(), 2u);
  EXPECT_EQ(items[0].representations[0].type, platform::clipboard_type::plain_text);
  EXPECT_EQ(items[0].representations[1].type, platform::clipboard_type::html);
  const auto& html = items[0].representations[1].data;
  EXPECT_EQ(std::string(html.begin(), html.end()), "<p>a <b>b</b></p>");

  const std::vector<std::pair<const char*, std::string>> refused = {
      {"hub", R"({"text":"x","html":"<p>x</p>"})"},
      {"scratchpad", R"({"text":"x\u0000y","html":"<p>x</p>"})"},
      {"scratchpad", R"({"text":"x","html":"<p>\u0000</p>"})"},
  };
  for (const auto& [window, args] : refused) {
    auto answer = call(window, "copy_scratchpad_note", args);
    EXPECT_FALSE(answer.ok) << window << " " << args;
    EXPECT_EQ(answer.json, std::string(window) == "hub" ? "\"busy\"" : "\"insertion_failed\"")
        << args;
  }
  EXPECT_EQ(world.desktop.clipboard_text(), "a b") << "a refused copy changed the clipboard";

  // Makes the next write fail. The page gets the same code as for text that cannot be copied.
  world.desktop.fail_clipboard_writes(1);
  EXPECT_EQ(call("scratchpad", "copy_scratchpad_note", R"({"text":"x","html":"y"})").json,
            "\"insertion_failed\"");
}

}  // namespace
}  // namespace corvane::scratchpad
