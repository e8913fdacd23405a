// Dictation into the scratchpad's editors in WebKitGTK, the engine users run:
// the built-in page answers the core's capture and insert requests through the
// editor dictation bridge. A title holding abcdefghij with 3..7 selected takes
// XY as "abc XYhij" with the caret at 6 (and the page saves it); an insert is
// refused when the value or the focused field changed since the capture; a
// password field is never captured; rich text takes the insert as typed text
// that WebKit's undo takes back; and bold made by WebKit's own editing command
// is read back into the saved note. In the hub's snippets view, bold from the
// editor's Bold button (WebKit's own markup again) is saved as a bold span.
// Run directly it has no display and is skipped: it runs where CORVANE_EXPECT_DISPLAY is set, as
// the CTest entry webkit_pages_editor_desktop_xvfb sets it in a private X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/desktop_harness.hpp"
#include "../support/eventually.hpp"
#include "../support/frontend_shell.hpp"
#include "../support/shared_run.hpp"
#include "base/mutex.hpp"
#include "lib/app_config.hpp"
#include "lib/frontend_assets.hpp"
#include "platform/linux/gtk_shell.hpp"

namespace corvane::platform {
namespace {

using nlohmann::json;

const char* const kStoredNote =
    R"([{"id":"n-groceries","title":"Groceries","body":"Milk and eggs",)"
    R"("document":{"blocks":[{"kind":"paragraph","spans":[{"text":"Milk and eggs",)"
    R"("bold":false,"italic":false,"underline":false}]}]},"updated_at":1765800000000}])";

// What the hub reads before it shows its sections, answered as a settled core.
const std::map<std::string, std::string, std::less<>> kHubAnswers = {
    {"get_onboarding", R"({"schema_version":2,"current_step":"complete","completed":true})"},
    {"get_snapshot", R"({"job_id":null,"revision":1,"phase":{"status":"idle"}})"},
    {"get_model_download_snapshot",
     R"({"phase":"ready","downloaded_bytes":0,"total_bytes":0,"error":null})"},
    {"get_model_status", R"("ready")"},
    {"search_snippets", "[]"},
};

// What the pages sent to the core, recorded by the command handler.
struct Core {
  Mutex mutex;
  std::map<std::string, bool> replies GUARDED_BY(mutex);  // request id -> accepted
  std::vector<json> saves GUARDED_BY(mutex);              // the inputs of save_scratchpad_note
  std::vector<json> snippets GUARDED_BY(mutex);           // the inputs of save_snippet

  bool handle_hub(std::string_view command, std::string_view args_json, ReplyHandle reply) {
    MutexLock lock(mutex);
    if (command == "save_snippet") {
      json input = json::parse(args_json, nullptr, false)["input"];
      snippets.push_back(input);
      input["id"] = "s-1";
      input["normalized_trigger"] = input["trigger_text"];
      input["applied_count"] = 0;
      input["last_applied_at_utc"] = nullptr;
      input["created_at_utc"] = input["updated_at_utc"] = "2026-12-15T10:00:00.000Z";
      (void)reply->succeed(input.dump());
      return true;
    }
    auto answer = kHubAnswers.find(command);
    if (answer == kHubAnswers.end()) return false;
    (void)reply->succeed(answer->second);
    return true;
  }

  // The first read of the notes holds the shell's loop for 3 s, as a loaded machine does: the
  // page's subscription to the core's requests, asked for right after it, then outlasts the
  // bridge's 2 s wait for it, and the page must be brought back with its Retry.
  bool stalled = false;

  bool handle(std::string_view command, std::string_view args_json, ReplyHandle reply) {
    if (command == "list_scratchpad_notes" && !std::exchange(stalled, true)) {
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    json args = json::parse(args_json, nullptr, false);
    MutexLock lock(mutex);
    std::string answer = "null";
    if (command == "list_scratchpad_notes") {
      answer = kStoredNote;
    } else if (command == "reply_editor_dictation") {
      replies[args.value("requestId", "")] = args.value("accepted", false);
    } else if (command != "ready_scratchpad" && command != "save_scratchpad_note") {
      return false;
    }
    if (command == "save_scratchpad_note") {
      const json& input = args["input"];
      saves.push_back(input);
      json note = {{"id", input["id"].is_null() ? "n-" + std::to_string(saves.size())
                                                : input["id"].get<std::string>()},
                   {"title", input["title"]},
                   {"body", ""},
                   {"document", input["document"]},
                   {"updated_at", 1765800000000}};
      answer = note.dump();
    }
    (void)reply->succeed(answer);
    return true;
  }
};

// One run of the hub and the scratchpad in the shell, whose checker thread takes the steps below
// in order; what each behaviour's steps found is kept for its test (testing::SharedRunTest). A
// step that finds its page in no state to go on leaves the behaviours after it unreached.
struct EditorRun {
  std::string config_error;
  int status = -1;
  std::vector<std::string> reached;                          // the behaviours begun, in order
  std::map<std::string, std::vector<std::string>> failures;  // behaviour -> what did not hold

  void run() {
    auto app_config = lib::build_app_config(lib::frontend_assets());
    if (!app_config) {
      config_error = app_config.error();
      return;
    }
    GtkShell shell(testing::frontend_shell_config(*app_config, "editor_desktop_test"));
    testing::PageProbe probe(shell);
    Core core;
    shell.set_command_handler([&](std::string_view label, std::string_view command,
                                  std::string_view args, ReplyHandle reply) {
      if (label == "hub") return core.handle_hub(command, args, std::move(reply));
      return label == "scratchpad" && core.handle(command, args, std::move(reply));
    });
    const std::filesystem::path screenshots =
        std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(screenshots);

    std::string behaviour;  // the steps' own, to which their failures count
    auto begin = [&](const std::string& name) {
      behaviour = name;
      reached.push_back(name);
    };
    auto fail = [&](const std::string& what) { failures[behaviour].push_back(what); };
    std::string page = "scratchpad";  // the window the scripts run in
    auto js = [&](const std::string& script) {
      return probe.evaluate(page, script).value_or("(no answer)");
    };
    // Waits until `script` answers `want`; a failure names what was waited for.
    auto until = [&](const std::string& what, const std::string& script, const std::string& want) {
      std::string last;
      if (testing::eventually([&] { return (last = js(script)) == want; }, testing::kPageDeadline))
        return true;
      fail(what + ": wanted " + want + ", last " + last);
      return false;
    };
    auto saved = [&](const std::function<bool(const json&)>& wanted) {
      return testing::eventually(
          [&] {
            MutexLock lock(core.mutex);
            for (const json& input : core.saves) {
              if (wanted(input)) return true;
            }
            return false;
          },
          testing::kPageDeadline);
    };
    // Sends one request of the core to the window; the page's answer, or nothing.
    int sent = 0;
    auto ask = [&](const std::string& kind, const std::string& target, const std::string& text = "",
                   std::chrono::milliseconds wait = testing::kPageDeadline) -> std::optional<bool> {
      std::string id = "r-" + std::to_string(++sent);
      json request = {{"kind", kind}, {"request_id", id}, {"target_id", target}};
      if (kind == "insert") request["text"] = text;
      shell.post([&shell, payload = request.dump()] {
        (void)shell.emit_to("scratchpad", "editor-dictation://request", payload);
      });
      std::optional<bool> answer;
      testing::eventually(
          [&] {
            MutexLock lock(core.mutex);
            auto found = core.replies.find(id);
            if (found != core.replies.end()) answer = found->second;
            return answer.has_value();
          },
          wait);
      return answer;
    };
    auto expect_answer = [&](const std::string& what, std::optional<bool> answer, bool want) {
      if (answer != want) {
        fail(what + ": answered " + (answer ? (*answer ? "accepted" : "refused") : "nothing"));
      }
    };

    const std::string title = R"(document.querySelector('[aria-label="Note title"]'))";
    const std::string editor = R"(document.querySelector('[aria-label="Note text"]'))";
    const std::string title_state = "JSON.stringify([" + title + ".value, " + title +
                                    ".selectionStart, " + title + ".selectionEnd])";

    std::thread checker;
    RunHooks hooks;
    hooks.setup = [&]() -> expected<void, std::string> {
      for (const char* label : {"hub", "scratchpad"}) {
        WindowOptions options;
        options.label = label;
        options.page = std::string("index.html?surface=") + label;
        options.title = std::string("Corvane ") + label;
        options.width = 900;
        options.height = 560;
        options.visible = true;
        if (auto made = shell.create_window(options); !made) {
          return unexpected(made.error().message);
        }
      }
      checker = std::thread([&] {
        [&] {
          begin("retry");
          if (!until("the stored note is shown", title + ".value", "Groceries")) return;
          shell.post([&shell] { (void)shell.focus_window("scratchpad"); });
          if (!until("the window has the focus", "String(document.hasFocus())", "true")) return;
          // The bridge listens once the page started; a capture before that gets no answer. On a
          // loaded machine its subscription can outlast the bridge's own wait for it, and the page
          // then says "Dictation is not ready in this window." with a Retry, which a user presses.
          const std::string retry = R"((() => {
            const retry = [...document.querySelectorAll('button')]
              .find((b) => b.textContent === 'Retry');
            if (!retry) return 'listening';
            retry.click();
            return 'retried';
          })())";
          std::string bridge_state;
          bool retried = false;
          if (!testing::eventually(
                  [&] {
                    if (ask("capture", "warm-up", "", std::chrono::seconds(2))) return true;
                    bridge_state = js(retry);
                    retried = retried || bridge_state == "retried";
                    return false;
                  },
                  testing::kPageDeadline)) {
            fail("the scratchpad's bridge never answered a capture; its page: " + bridge_state +
                 ", " + js("document.body.innerText"));
            return;
          }
          if (!retried) fail("the stalled subscription showed no Retry");

          // A new note's title: abcdefghij, 3..7 selected, takes XY after a separating space.
          begin("title");
          js(R"((document.querySelector('[aria-label="New note"]').click(), "ok"))");
          if (!until("a new note is shown", title + ".value", "")) return;
          js("(" + title + ".focus(), document.execCommand('insertText', false, 'abcdefghij'), " +
             title + ".setSelectionRange(3, 7), 'ok')");
          if (!until("the title is typed and selected", title_state, R"(["abcdefghij",3,7])"))
            return;
          expect_answer("capture in the title", ask("capture", "t1"), true);
          expect_answer("insert into the title", ask("insert", "t1", "XY"), true);
          until("the title after the insert", title_state, R"(["abc XYhij",6,6])");
          if (!saved([](const json& in) { return in["title"] == "abc XYhij"; })) {
            fail("the dictated title was never saved");
          }

          // The value changed between capture and insert.
          begin("changed");
          expect_answer("capture before typing", ask("capture", "t2"), true);
          js("(document.execCommand('insertText', false, 'k'), 'ok')");
          until("a letter is typed", title + ".value", "abc XYkhij");
          expect_answer("insert after typing", ask("insert", "t2", "ZZ"), false);
          // The focus moved to another field between capture and insert.
          expect_answer("capture before moving", ask("capture", "t3"), true);
          js("(" + editor + ".focus(), 'ok')");
          until("the editor has the focus", "String(document.activeElement === " + editor + ")",
                "true");
          expect_answer("insert after moving", ask("insert", "t3", "ZZ"), false);
          until("the title is left alone", title + ".value", "abc XYkhij");

          // A password field is never captured.
          begin("password");
          js(R"((() => { const secret = document.createElement('input'); secret.type = 'password';
               document.body.append(secret); secret.focus();
               document.execCommand('insertText', false, 'hunter2'); return 'ok'; })())");
          until("the password field has the focus", "document.activeElement.type", "password");
          expect_answer("capture in a password field", ask("capture", "t4"), false);
          js("(document.activeElement.remove(), 'ok')");

          // Rich text: the insert lands as typed at the caret and WebKit's undo takes it back.
          begin("rich text");
          js(R"(([...document.querySelectorAll('.scratchpad-tab-title')]
               .find((b) => b.textContent === 'Groceries').click(), 'ok'))");
          until("the stored note is shown again", editor + ".innerText.trim()", "Milk and eggs");
          js("(() => { const e = " + editor +
             "; e.focus(); const r = document.createRange(); "
             "r.selectNodeContents(e.querySelector('p'));"
             " r.collapse(false); getSelection().removeAllRanges(); getSelection().addRange(r);"
             " return 'ok'; })()");
          expect_answer("capture in rich text", ask("capture", "t5"), true);
          expect_answer("insert into rich text", ask("insert", "t5", " and bread"), true);
          until("the rich text after the insert", editor + ".innerText.trim()",
                "Milk and eggs and bread");
          js("(document.execCommand('undo'), 'ok')");
          until("the rich text after undo", editor + ".innerText.trim()", "Milk and eggs");

          // Bold from WebKit's own editing command is read back into the saved note.
          begin("bold note");
          js(R"((document.querySelector('[aria-label="New note"]').click(), "ok"))");
          until("another new note is shown", editor + ".innerText.trim()", "");
          js("(" + editor +
             ".focus(), document.execCommand('insertText', false, 'Bring '),"
             " document.execCommand('bold'), document.execCommand('insertText', false, 'cake'),"
             " 'ok')");
          auto bold_cake = [](const json& in) {
            for (const json& block : in["document"]["blocks"]) {
              for (const json& span : block["spans"]) {
                if (span["text"] == "cake" && span["bold"] == true) return true;
              }
            }
            return false;
          };
          if (!saved(bold_cake)) {
            fail("bold typed in WebKit was not saved as bold; the editor held " +
                 js(editor + ".innerHTML"));
          }
          if (!probe.snapshot("scratchpad",
                              screenshots / "frontend-desktop-scratchpad-dictation.png")) {
            fail("no picture of the scratchpad");
          }

          // A snippet in the hub: bold from the editor's Bold button is saved as bold.
          begin("bold snippet");
          page = "hub";
          const std::string area = R"(document.querySelector('[aria-label="Expansion"]'))";
          js(R"(([...document.querySelectorAll('nav button')]
               .find((b) => b.textContent.trim() === 'Snippets').click(), 'ok'))");
          if (!until("the snippets view is shown",
                     R"(String([...document.querySelectorAll('button')]
                      .some((b) => b.textContent === 'Add new')))",
                     "true")) {
            return;
          }
          js(R"(([...document.querySelectorAll('button')]
               .find((b) => b.textContent === 'Add new').click(), 'ok'))");
          if (!until("the add dialog is shown", "String(" + area + " !== null)", "true")) return;
          js(R"((document.querySelector('[aria-label="Snippet"]').focus(),
               document.execCommand('insertText', false, 'sign off'), 'ok'))");
          js("(" + area + ".focus(), document.execCommand('insertText', false, 'Thanks from '), " +
             R"js(document.querySelector('[aria-label="Bold (Cmd+B)"]').click(), )js" +
             "document.execCommand('insertText', false, 'the team'), 'ok')");
          const std::string markup = js(area + ".innerHTML");
          if (!probe.snapshot("hub", screenshots / "frontend-desktop-snippets.png")) {
            fail("no picture of the snippets view");
          }
          js(R"(([...document.querySelectorAll('button')]
               .find((b) => b.textContent === 'Add snippet' && !b.disabled).click(), 'ok'))");
          auto bold_team = [&] {
            MutexLock lock(core.mutex);
            for (const json& input : core.snippets) {
              for (const json& block : input["expansion_document"]["blocks"]) {
                for (const json& span : block.value("spans", json::array())) {
                  if (span["text"] == "the team" && span["bold"] == true) return true;
                }
              }
            }
            return false;
          };
          if (!testing::eventually(bold_team)) {
            fail("a snippet's bold from WebKit was not saved as bold; the editor held " + markup);
          }
        }();
        shell.request_exit(0);
      });
      return {};
    };
    status = shell.run(std::move(hooks));
    if (checker.joinable()) checker.join();
  }
};

class EditorDesktopTest : public testing::SharedRunTest<EditorRun> {
 protected:
  void SetUp() override {
    SharedRunTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(run_->config_error, "");
    EXPECT_EQ(run_->status, 0);
  }
  // The failures of BEHAVIOUR's steps, or that the run never came to them.
  static void expect_held(const std::string& behaviour) {
    const auto& reached = run_->reached;
    if (std::find(reached.begin(), reached.end(), behaviour) == reached.end()) {
      ADD_FAILURE() << "the run stopped before this step, at \"" +
                           (reached.empty() ? std::string("the start") : reached.back()) + "\"";
    }
    for (const std::string& failure : run_->failures[behaviour]) ADD_FAILURE() << failure;
  }
};

TEST_F(EditorDesktopTest, AStalledSubscriptionIsBroughtBackWithRetry) { expect_held("retry"); }

TEST_F(EditorDesktopTest, AnInsertLandsInTheTitleWhereItWasCapturedAndIsSaved) {
  expect_held("title");
}

TEST_F(EditorDesktopTest, AnInsertIsRefusedAfterTheValueOrTheFocusChanged) {
  expect_held("changed");
}

TEST_F(EditorDesktopTest, APasswordFieldIsNeverCaptured) { expect_held("password"); }

TEST_F(EditorDesktopTest, RichTextTakesTheInsertAsTypedAndUndoTakesItBack) {
  expect_held("rich text");
}

TEST_F(EditorDesktopTest, BoldFromWebKitsEditingIsSavedInTheNote) { expect_held("bold note"); }

TEST_F(EditorDesktopTest, BoldFromTheSnippetEditorsButtonIsSavedAsABoldSpan) {
  expect_held("bold snippet");
}

}  // namespace
}  // namespace corvane::platform
