// Dictation into terminals on the X11 desktop under a window manager (openbox, started around
// this program by its CTest entry): xterm, which shows nothing on the accessibility bus, and
// xfce4-terminal, a VTE terminal that does, each running a shell (dash, which has no bracketed
// paste, and bash, which has) or `cat` into a file. Dictations go through the router and the
// native insertion engine; xdotool is the user. Screenshots of the terminals are saved to
// build/screenshots/.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../support/desktop_harness.hpp"
#include "../../support/fake_insertion_host.hpp"
#include "../../support/temp_dir.hpp"
#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "editor_insertion/router.hpp"
#include "platform/linux/enchant_spell_checker.hpp"
#include "platform/linux/timer_background_queue.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/main_thread.hpp"
#include "platform/platform.hpp"
#include "snippets/document.hpp"
#include "x11_insertion_services.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using editor_insertion::InsertionStatus;
using testing::eventually;
using testing::GlibMainThread;
using testing::Program;

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Single quotes around a path for sh (the test's own temporary paths hold no quote).
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

struct Terminal {
  const char* name;
  // The command line that runs `command` (given to sh -c) in the terminal.
  std::vector<std::string> (*run)(const std::string& command);
};

const Terminal kXterm{
    "xterm", [](const std::string& command) {
      return std::vector<std::string>{"/usr/bin/xterm", "-e", "/bin/sh", "-c", command};
    }};
const Terminal kVte{
    "xfce4-terminal", [](const std::string& command) {
      return std::vector<std::string>{
          "/usr/bin/xfce4-terminal", "--disable-server", "-x", "/bin/sh", "-c", command};
    }};

class TerminalInsertion : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    main_ = new GlibMainThread();
    if (!main_->ok()) return;
    std::shared_ptr<platform::MainThread> main(std::shared_ptr<platform::MainThread>(), main_);
    background_ = new platform::TimerBackgroundQueue();
    spell_checker_ = new platform::EnchantSpellChecker();
    // A GTK program brings the accessibility bus up, as a desktop session has it running before
    // any program; the desktop asks the bus, it never starts it.
    unsetenv("NO_AT_BRIDGE");
    bus_holder_ = new Program({CORVANE_ENTRY_WINDOW});
    setenv("NO_AT_BRIDGE", "1", 1);
    ready_ = bus_holder_->read_line() == "ready";
    desktop_ = platform::make_x11_desktop(main).release();
  }
  static void TearDownTestSuite() {
    platform::install_platform({});
    delete bus_holder_;
    delete spell_checker_;
    delete background_;
    delete desktop_;
    delete main_;
  }

  void SetUp() override {
    if (!std::getenv("DISPLAY")) {
      if (std::getenv("CORVANE_EXPECT_DISPLAY")) FAIL() << "no X display";
      GTEST_SKIP() << "no X display";
    }
    ASSERT_TRUE(main_->ok()) << "GTK could not start";
    ASSERT_NE(desktop_, nullptr) << "the X11 desktop could not be made";
    ASSERT_TRUE(ready_) << "the entry window did not come up";
    testing::install_x11_services(*desktop_, *main_, *background_, *spell_checker_, log_);
  }

  // The engine's stage lines since the last call, for a failure to tell where it stopped.
  static std::string take_log() { return log_.take(); }

  // Starts `terminal` running `command` (on the accessibility bus, as a user's terminal is) and
  // waits until `ready` exists and the terminal's window is the active one.
  std::unique_ptr<Program> start(const Terminal& terminal, const std::string& command,
                                 const std::filesystem::path& ready) {
    unsetenv("NO_AT_BRIDGE");
    auto program = std::make_unique<Program>(terminal.run(command), false);
    setenv("NO_AT_BRIDGE", "1", 1);
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(ready); }, 60s))
        << terminal.name << " never ran its command";
    // The window manager gives a new window the focus; should another have it, the test asks it
    // to activate the terminal, as the user's click would.
    const std::string pid = std::to_string(program->pid());
    EXPECT_TRUE(eventually([&] {
      auto front = desktop_->frontmost_application();
      if (front && front->pid == program->pid()) return true;
      Program({"/usr/bin/xdotool", "search", "--onlyvisible", "--pid", pid, "windowactivate"},
              false)
          .wait();
      return false;
    })) << terminal.name
        << " never became the active window";
    return program;
  }

  static void type(const std::string& text) {
    EXPECT_EQ(Program({"/usr/bin/xdotool", "type", "--delay", "20", text}, false).wait(), 0)
        << "xdotool could not type \"" << text << "\"";
  }
  static void press(const std::string& key) {
    EXPECT_EQ(Program({"/usr/bin/xdotool", "key", key}, false).wait(), 0)
        << "xdotool could not press " << key;
  }

  // The screen as the user sees it, taken on the main thread.
  static void screenshot(const std::string& name) {
    auto dir = std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    bool saved = false;
    main_->run_and_wait([&] {
      GdkWindow* root = gdk_get_default_root_window();
      GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root),
                                                   gdk_window_get_height(root));
      if (!shot) return;
      saved = gdk_pixbuf_save(shot, (dir / name).c_str(), "png", nullptr, nullptr);
      g_object_unref(shot);
    });
    EXPECT_TRUE(saved) << name;
  }

  editor_insertion::InsertionOutcome insert(const std::string& text,
                                            std::optional<std::string> html = std::nullopt) {
    editor_insertion::InsertionContext context(host_, host_.editor_replies());
    std::optional<std::string_view> rich;
    if (html) rich = *html;
    auto outcome = editor_insertion::insert_dictated_text(context, text, rich);
    EXPECT_TRUE(outcome.has_value());
    return outcome ? *outcome : editor_insertion::InsertionOutcome{};
  }

  testing::FakeInsertionHost host_{steady_clock()};
  testing::TempDir temp_;

  static inline GlibMainThread* main_ = nullptr;
  static inline platform::Desktop* desktop_ = nullptr;
  static inline platform::TimerBackgroundQueue* background_ = nullptr;
  static inline platform::EnchantSpellChecker* spell_checker_ = nullptr;
  static inline Program* bus_holder_ = nullptr;
  static inline bool ready_ = false;
  static inline testing::EngineLog log_;
};

// A snippet whose expansion has two lines (and, in its first, ^C and U+009B) dictated at a
// shell's prompt after "echo ": nothing runs until the user presses Enter, and then only the
// echo, which writes the words as one line. Pasted as they were, the line break would run the
// first line at once in dash (and the second with the user's Enter in bash), ^C would throw the
// typed line away, and the second line would create the file `ran`.
TEST_F(TerminalInsertion, TwoLineSnippetRunsNoCommandInAShell) {
  struct Shell {
    const char* name;
    // The shell's command line, which creates `ready` before its first prompt.
    std::string (*command)(const std::filesystem::path& ready, const std::filesystem::path& rc);
  };
  const Shell shells[] = {
      {"dash",
       [](const std::filesystem::path& ready, const std::filesystem::path& rc) {
         std::ofstream(rc) << "touch " << quoted(ready) << "\n";
         return "ENV=" + quoted(rc) + " PS1='$ ' exec /usr/bin/dash -i";
       }},
      {"bash",
       [](const std::filesystem::path& ready, const std::filesystem::path&) {
         return "PROMPT_COMMAND=\"touch " + quoted(ready) +
                "\" PS1='$ ' exec /usr/bin/bash --norc --noprofile -i";
       }},
  };
  for (const Terminal* terminal : {&kXterm, &kVte}) {
    for (const Shell& shell : shells) {
      const std::string name = std::string(terminal->name) + " with " + shell.name;
      SCOPED_TRACE(name);
      const auto dir = temp_.path() / (std::string(terminal->name) + "-" + shell.name);
      std::filesystem::create_directories(dir);
      const auto ran = dir / "ran";
      const auto out = dir / "out";
      snippets::SnippetDocument expansion{
          {snippets::Paragraph{{{"Best\x03 regards\xC2\x9B", true, false, std::nullopt}}},
           snippets::Paragraph{{{"touch " + ran.string(), false, false, std::nullopt}}}}};
      const snippets::Rendered rendered = snippets::render_snippet_html(expansion);
      ASSERT_NE(rendered.text.find('\n'), std::string::npos);

      auto program =
          start(*terminal, "cd " + quoted(dir) + " && " + shell.command(dir / "ready", dir / "rc"),
                dir / "ready");
      type("echo ");
      take_log();
      auto outcome = insert(rendered.text, rendered.html);
      EXPECT_NE(outcome.status, InsertionStatus::failed) << take_log();
      EXPECT_NE(outcome.status, InsertionStatus::copied) << take_log();
      type(" > out");
      press("Return");
      EXPECT_TRUE(eventually([&] {
        return file_text(out) == "Best regards touch " + ran.string() + "\n";
      })) << "the echo wrote \""
          << file_text(out) << "\"";
      screenshot("terminal_" + std::string(terminal->name) + "_" + shell.name + ".png");
      EXPECT_FALSE(std::filesystem::exists(ran)) << "the snippet's second line ran";
    }
  }
}

// Two dictations in a row into xterm, whose text cannot be read, are one space apart: the second
// follows what the first left before the caret. After a space the user typed, or a click, nothing
// is known of what stands there, and nothing is added. `cat` writes what reached the terminal.
TEST_F(TerminalInsertion, DictationsInARowIntoXtermAreSpacedByWhatWasInsertedLast) {
  const auto received = temp_.path() / "received";
  const auto ready = temp_.path() / "cat-ready";
  auto program = start(
      kXterm, "touch " + quoted(ready) + "; stty -icanon; exec cat > " + quoted(received), ready);
  auto dictate = [&](const std::string& text, const std::string& expected) {
    take_log();
    auto outcome = insert(text);
    EXPECT_EQ(outcome.status, InsertionStatus::inserted) << take_log();
    EXPECT_TRUE(eventually([&] { return file_text(received) == expected; }))
        << "xterm received \"" << file_text(received) << "\", not \"" << expected << "\"";
  };
  dictate("hello world", "hello world");
  dictate("hello world", "hello world hello world");
  dictate("Done.", "hello world hello world Done.");
  dictate("next", "hello world hello world Done. next");
  type(" ");
  dictate("typed", "hello world hello world Done. next typed");
  screenshot("terminal_xterm_dictations_in_a_row.png");
}

// The terminal's own line edits are the user's typing too: after ^U has erased the line, or ^W
// the last word, what Corvane inserted last no longer stands before the caret, and the next
// dictation adds no space. `cat` reads whole lines here, as the terminal edited them.
TEST_F(TerminalInsertion, LineEditsInXtermForgetWhatWasInsertedLast) {
  const auto received = temp_.path() / "edited";
  const auto ready = temp_.path() / "edited-ready";
  auto program =
      start(kXterm, "touch " + quoted(ready) + "; exec cat > " + quoted(received), ready);
  struct Case {
    const char* key;  // with Control
    const char* expected_line;
  };
  const Case cases[] = {
      {"u", "next"},
      {"w", "hello next"},
  };
  std::string expected;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Control+") + c.key);
    take_log();
    EXPECT_EQ(insert("hello world").status, InsertionStatus::inserted) << take_log();
    // Control held as a hand holds it, around the key.
    EXPECT_EQ(Program({"/usr/bin/xdotool", "keydown", "ctrl", "sleep", "0.2", "key", c.key, "sleep",
                       "0.2", "keyup", "ctrl"},
                      false)
                  .wait(),
              0)
        << "xdotool could not press Control+" << c.key;
    EXPECT_EQ(insert("next").status, InsertionStatus::inserted) << take_log();
    press("Return");
    expected += std::string(c.expected_line) + "\n";
    EXPECT_TRUE(eventually([&] { return file_text(received) == expected; }))
        << "xterm received \"" << file_text(received) << "\", not \"" << expected << "\"";
  }
}

}  // namespace
}  // namespace corvane
