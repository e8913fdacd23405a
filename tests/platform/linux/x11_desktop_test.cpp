// The X11 desktop with real components: a private X server, its accessibility bus, xclip as the
// clipboard's other owner, xdotool as the user, and a GTK program of ours with a text entry and a
// password entry. Dictations go through the router and the native insertion engine; the edit
// after one goes through the correction observer into the learning and the personal dictionary.
// Screenshots of the entry states are saved to build/screenshots/.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../support/desktop_harness.hpp"
#include "../../support/fake_insertion_host.hpp"
#include "../../support/temp_dir.hpp"
#include "base/child_process.hpp"
#include "base/clock.hpp"
#include "base/mutex.hpp"
#include "correction_learning/dictionary_vocabulary.hpp"
#include "correction_learning/learning.hpp"
#include "correction_learning/observer.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "editor_insertion/router.hpp"
#include "platform/linux/enchant_spell_checker.hpp"
#include "platform/linux/timer_background_queue.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/main_thread.hpp"
#include "platform/platform.hpp"
#include "platform/utf16.hpp"
#include "store/database.hpp"
#include "x11_insertion_services.hpp"
#include "zarqo/insertion.h"
// Last: Xlib's macros (Status, None, Bool...) would rename what the headers above declare.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using editor_insertion::InsertionMethod;
using editor_insertion::InsertionStatus;

using testing::eventually;
using testing::GlibMainThread;
using testing::Program;

// Fault injection: a clipboard that cannot be written.
class UnwritableClipboard final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  bool replace_clipboard(const std::vector<platform::ClipboardItem>&) override { return false; }
};

class X11DesktopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    main_ = new GlibMainThread();
    if (!main_->ok()) return;
    std::shared_ptr<platform::MainThread> main(std::shared_ptr<platform::MainThread>(), main_);
    background_ = new platform::TimerBackgroundQueue();
    spell_checker_ = new platform::EnchantSpellChecker();
    std::vector<std::string> args{CORVANE_ENTRY_WINDOW};
    // The entry window must be on the accessibility bus, unlike this program.
    unsetenv("NO_AT_BRIDGE");
    entry_ = new Program(args);
    setenv("NO_AT_BRIDGE", "1", 1);
    ready_ = entry_->read_line() == "ready";
    // Made once the entry window has brought the accessibility bus up, as a desktop session has
    // it running before any program: the desktop asks the bus, it never starts it.
    desktop_ = platform::make_x11_desktop(main).release();
  }
  static void TearDownTestSuite() {
    platform::install_platform({});
    delete entry_;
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
    install(*desktop_);
    ASSERT_EQ(command("clear"), "cleared");
  }
  void TearDown() override { stop_clipboard_owner(); }

  static void install(platform::Desktop& desktop) {
    testing::install_x11_services(desktop, *main_, *background_, *spell_checker_, log_);
  }
  // The engine's stage lines since the last call, for a failure to tell where it stopped.
  static std::string take_log() { return log_.take(); }

  static std::optional<std::string> command(const std::string& line) {
    entry_->write_all(line + "\n");
    return entry_->read_line();
  }
  static std::string entry_text(const std::string& entry) {
    auto line = command("get " + entry);
    return line && line->rfind("text=", 0) == 0 ? line->substr(5) : "<no answer>";
  }
  static void screenshot(const std::string& name) {
    auto dir = std::filesystem::path(CORVANE_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(dir);
    EXPECT_EQ(command("shot " + (dir / name).string()), "shot") << name;
  }

  // Focuses an entry and waits until the desktop sees the entry window in front with an
  // accessible focused element of the role asked.
  void focus(const std::string& entry) {
    // Without a window manager nobody gives the window the input focus back after another
    // window had it: the test does, as the user's click would. xdotool's search reads every
    // window's attributes and dies of BadWindow when one goes away meanwhile (a window an
    // earlier test closed): it is asked again.
    ASSERT_TRUE(give_keyboard_to("^Corvane entry test$"))
        << "xdotool could not focus the entry window";
    ASSERT_EQ(command("focus " + entry), "focused");
    platform::ElementRole wanted = entry == "password" ? platform::ElementRole::secure_text_field
                                                       : platform::ElementRole::other;
    ASSERT_TRUE(eventually([&] {
      auto front = desktop_->frontmost_application();
      if (!front || front->pid != entry_->pid()) return false;
      auto element = desktop_->focused_element(entry_->pid(), 150ms);
      if (!element || !*element) return false;
      auto role = (*element)->role();
      return role && *role == wanted &&
             (wanted == platform::ElementRole::secure_text_field ||
              (*element)->character_count().has_value());
    })) << "the "
        << entry << " entry never became the focused element of the front window";
  }

  // Gives the input focus to the window whose title matches `title`, as a click would.
  static bool give_keyboard_to(const std::string& title) {
    return eventually([&] {
      Program window_focus({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                            title, "windowfocus", "--sync"},
                           false);
      return window_focus.wait() == 0;
    });
  }
  // Whether the application `pid` owns the active window, within the patience.
  static bool comes_to_front(pid_t pid) {
    return eventually([&] {
      auto front = desktop_->frontmost_application();
      return front && front->pid == pid;
    });
  }
  // The window of large_tree_window.cpp with `mode` and `size`, on the accessibility bus, in
  // front with its field focused. Its main loop lays out and exports the whole tree: under the
  // sanitizers on a loaded machine every answer takes as long as its start, and the toolkit marks
  // the field focused only once it has handled the window's focus.
  struct LargeWindow {
    std::unique_ptr<Program> program;
    std::string ask(const std::string& line) {
      program->write_all(line + "\n");
      return program->read_line(kLargeWindowPatience).value_or("<no answer>");
    }
  };
  static constexpr std::chrono::milliseconds kLargeWindowPatience = 120s;
  static void bring_up(LargeWindow& window, const char* mode, const char* size) {
    unsetenv("NO_AT_BRIDGE");
    window.program =
        std::make_unique<Program>(std::vector<std::string>{CORVANE_LARGE_TREE_WINDOW, mode, size});
    setenv("NO_AT_BRIDGE", "1", 1);
    ASSERT_EQ(window.program->read_line(kLargeWindowPatience), "ready")
        << "the large window never came up";
    ASSERT_TRUE(give_keyboard_to("^Corvane large tree test$"))
        << "xdotool could not focus the large window";
    ASSERT_EQ(window.ask("focus"), "focused");
    ASSERT_TRUE(comes_to_front(window.program->pid()))
        << "the large window never came to the front";
    ASSERT_TRUE(eventually(
        [&] {
          auto element = desktop_->focused_element(window.program->pid(), 150ms);
          if (!element || !*element) return false;
          auto role = (*element)->role();
          return role && *role == platform::ElementRole::other;
        },
        kLargeWindowPatience))
        << "the field never became the focused element of the large window";
  }
  // Makes xclip the clipboard's owner with `text` and waits until it owns it.
  void clipboard_owned_by_xclip(const std::string& text) {
    stop_clipboard_owner();
    xclip_ = selection_owned_by_xclip("clipboard", text);
  }
  // An xclip that owns the selection `name` with `text`, once it owns it.
  static std::unique_ptr<Program> selection_owned_by_xclip(const std::string& name,
                                                           const std::string& text) {
    auto count = [&] {
      return name == "primary" ? desktop_->primary_change_count()
                               : desktop_->clipboard_change_count();
    };
    std::int64_t before = count();
    auto xclip = std::make_unique<Program>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", name, "-i"});
    xclip->write_all(text);
    xclip->close_input();
    EXPECT_TRUE(eventually([&] { return count() > before; })) << "xclip never took the " << name;
    return xclip;
  }
  void stop_clipboard_owner() { xclip_.reset(); }

  // The clipboard's text (or another selection's) as another program reads it.
  static std::string clipboard_text(const std::string& selection = "clipboard") {
    Program reader({"/usr/bin/xclip", "-selection", selection, "-o"}, false);
    std::string text = reader.read_all();
    reader.wait();
    return text;
  }

  static editor_insertion::InsertionOutcome insert(editor_insertion::InsertionContext& context,
                                                   const std::string& text) {
    auto outcome = editor_insertion::insert_dictated_text(context, text, std::nullopt);
    EXPECT_TRUE(outcome.has_value());
    return outcome ? *outcome : editor_insertion::InsertionOutcome{};
  }

  testing::FakeInsertionHost host_{steady_clock()};
  std::unique_ptr<Program> xclip_;

  static inline GlibMainThread* main_ = nullptr;
  static inline platform::Desktop* desktop_ = nullptr;
  static inline platform::TimerBackgroundQueue* background_ = nullptr;
  static inline platform::EnchantSpellChecker* spell_checker_ = nullptr;
  static inline Program* entry_ = nullptr;
  static inline bool ready_ = false;
  static inline testing::EngineLog log_;
};

// The active window's application is read once and kept while the window lives: a change of its
// class, its end, and another window in front are each seen by the next question. The test plays
// the window manager, naming the active window on the root. A window whose process id names no
// process names no application.
TEST_F(X11DesktopTest, TheFrontmostApplicationFollowsItsWindowsChangesAndEnd) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
  auto set_class = [&](Window window, const char* name) {
    std::string text = name;
    XClassHint hint{text.data(), text.data()};
    XSetClassHint(display, window, &hint);
    XSync(display, False);
  };
  auto make = [&](long process, const char* name) {
    Window window = XCreateSimpleWindow(display, root, 0, 0, 10, 10, 0, 0, 0);
    XChangeProperty(display, window, pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&process), 1);
    set_class(window, name);
    return window;
  };
  auto make_active = [&](Window window) {
    long id = static_cast<long>(window);
    XChangeProperty(display, root, active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&id), 1);
    XSync(display, False);
  };
  auto front = [] {
    auto app = desktop_->frontmost_application();
    return app ? std::to_string(app->pid) + " " + app->name.value_or("?") : std::string("none");
  };

  const Window first = make(4001, "first");
  make_active(first);
  EXPECT_EQ(front(), "4001 first");
  EXPECT_EQ(front(), "4001 first");
  set_class(first, "renamed");
  EXPECT_EQ(front(), "4001 renamed");
  XDestroyWindow(display, first);
  XSync(display, False);
  // The root still names it, but nothing stands there any more.
  EXPECT_EQ(front(), "none");
  const Window second = make(4002, "second");
  make_active(second);
  EXPECT_EQ(front(), "4002 second");

  // A process id that names no process is refused (-1 would make a signal reach every process):
  // nothing is in front.
  for (long none : {-1L, 0L}) {
    const Window broken = make(none, "broken");
    make_active(broken);
    EXPECT_EQ(front(), "none") << "_NET_WM_PID " << none;
    XDestroyWindow(display, broken);
    XSync(display, False);
  }

  // Without the root's name the input focus says who is in front again, as for the other tests.
  XDeleteProperty(display, root, active);
  XDestroyWindow(display, second);
  XCloseDisplay(display);
}

TEST_F(X11DesktopTest, PasteInsertsIntoTheEntryAndTheEarlierClipboardComesBack) {
  clipboard_owned_by_xclip("earlier clipboard");
  focus("text");
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  auto outcome = insert(context, "hello from the dictation");
  EXPECT_EQ(outcome.status, InsertionStatus::inserted);
  EXPECT_EQ(outcome.method, InsertionMethod::clipboard_paste);
  ASSERT_TRUE(outcome.source_app.has_value());
  EXPECT_EQ(entry_text("text"), "hello from the dictation");
  screenshot("x11_desktop_pasted.png");
  EXPECT_EQ(clipboard_text(), "earlier clipboard");
}

TEST_F(X11DesktopTest, LargeClipboardComesBackWholeAfterAPaste) {
  // Far above one request's size: the owner sends it back in increments.
  std::string large;
  for (int i = 0; large.size() < (1u << 20); ++i) large += "line " + std::to_string(i) + "\n";
  clipboard_owned_by_xclip(large);
  focus("text");
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  auto outcome = insert(context, "small dictation");
  EXPECT_EQ(outcome.status, InsertionStatus::inserted);
  EXPECT_EQ(entry_text("text"), "small dictation");
  std::string back = clipboard_text();
  EXPECT_EQ(back.size(), large.size());
  EXPECT_TRUE(back == large) << "the restored clipboard differs";
}

TEST_F(X11DesktopTest, PasteStillWorksAfterTheLayoutMovesTheKeyOfV) {
  // The engine follows layout changes from here on.
  zarqo_insertion_initialize();
  struct Layout {
    ~Layout() { Program({"/usr/bin/setxkbmap", "-layout", "us"}, false).wait(); }
  } restore_layout;
  clipboard_owned_by_xclip("earlier clipboard");
  focus("text");
  std::uint16_t qwerty_v = desktop_->default_paste_key_code();
  EXPECT_EQ(Program({"/usr/bin/setxkbmap", "-layout", "us", "-variant", "dvorak"}, false).wait(),
            0);
  ASSERT_TRUE(eventually([&] {
    auto characters = desktop_->key_characters_with_paste_modifier(qwerty_v);
    return characters && *characters != u"v";
  })) << "the desktop still reads the old layout";
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  auto outcome = insert(context, "typed on dvorak");
  EXPECT_EQ(outcome.status, InsertionStatus::inserted);
  EXPECT_EQ(outcome.method, InsertionMethod::clipboard_paste);
  EXPECT_EQ(entry_text("text"), "typed on dvorak");
  EXPECT_EQ(clipboard_text(), "earlier clipboard");
}

// Characters outside the Basic Multilingual Plane count one position in AT-SPI and two UTF-16
// units in the engine: the insertion after them is still confirmed, by either way in.
TEST_F(X11DesktopTest, InsertionAfterWideCharactersIsConfirmedByEitherWay) {
  struct Case {
    const char* name;
    bool clipboard_writable;
    InsertionMethod method;
  };
  for (const Case& c : {Case{"paste", true, InsertionMethod::clipboard_paste},
                        Case{"direct write", false, InsertionMethod::accessibility}}) {
    SCOPED_TRACE(c.name);
    clipboard_owned_by_xclip("earlier clipboard");
    ASSERT_EQ(command("set text \xF0\x9F\x98\x80 caf\xC3\xA9 "), "set");
    focus("text");
    UnwritableClipboard unwritable(*desktop_);
    if (!c.clipboard_writable) install(unwritable);
    editor_insertion::InsertionContext context(host_, host_.editor_replies());
    auto outcome = insert(context, "na\xC3\xAFve \xF0\x9F\x8E\x89");
    install(*desktop_);
    EXPECT_EQ(outcome.status, InsertionStatus::inserted);
    EXPECT_EQ(outcome.method, c.method);
    EXPECT_EQ(entry_text("text"), "\xF0\x9F\x98\x80 caf\xC3\xA9 na\xC3\xAFve \xF0\x9F\x8E\x89");
  }
  screenshot("x11_desktop_wide_characters.png");
}

// A stretch of the field read by code points, as the confirmation reads it: characters outside
// the Basic Multilingual Plane count once, and a stretch that runs past the end is no answer.
TEST_F(X11DesktopTest, StretchesOfTheFieldAreReadByCodePoints) {
  ASSERT_EQ(command("set text \xF0\x9F\x98\x80 caf\xC3\xA9"), "set");
  focus("text");
  auto element = desktop_->focused_element(entry_->pid(), 150ms);
  ASSERT_TRUE(element && *element);
  struct Case {
    std::int64_t location, length;
    std::optional<std::string> text;
  };
  for (const Case& c :
       {Case{0, 1, "\xF0\x9F\x98\x80"}, Case{2, 4, "caf\xC3\xA9"},
        Case{0, 6, "\xF0\x9F\x98\x80 caf\xC3\xA9"}, Case{6, 0, ""}, Case{5, 2, std::nullopt},
        Case{-1, 1, std::nullopt}, Case{2, -1, std::nullopt}}) {
    SCOPED_TRACE(::testing::Message() << c.location << "+" << c.length);
    auto read = (*element)->string_for_code_points({c.location, c.length});
    ASSERT_EQ(read.has_value(), c.text.has_value());
    if (read) {
      EXPECT_EQ(platform::utf8_from_utf16(*read), *c.text);
    }
  }
  auto count = (*element)->code_point_count();
  ASSERT_TRUE(count);
  EXPECT_EQ(*count, 6);
}

// A field that has grown long over many dictations still takes the next ones, and each one that
// would run into the last word gets a space before it.
TEST_F(X11DesktopTest, LongFieldTakesDictationAfterDictation) {
  std::string text;
  while (text.size() < 5000) text += "lorem ipsum ";
  text.pop_back();
  clipboard_owned_by_xclip("earlier clipboard");
  ASSERT_EQ(command("set text " + text), "set");
  focus("text");
  take_log();
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  for (const char* dictation : {"hello world", "hello again", "and a third"}) {
    SCOPED_TRACE(dictation);
    auto outcome = insert(context, dictation);
    EXPECT_EQ(outcome.status, InsertionStatus::inserted) << take_log();
    text += std::string(" ") + dictation;
    EXPECT_EQ(entry_text("text"), text);
  }
  EXPECT_EQ(clipboard_text(), "earlier clipboard");
}

// The spacing rule in a GTK entry: the characters before the caret decide whether a dictation
// gets a space before it.
TEST_F(X11DesktopTest, EntryTakesADictationSpacedByTheCharactersBeforeTheCaret) {
  struct Case {
    const char* before;
    const char* after;
  };
  const Case cases[] = {
      {"Then ask", "Then ask hello world"},
      {"Done.", "Done. hello world"},
      {"Yes,", "Yes, hello world"},
      {"one;", "one; hello world"},
      {"Note:", "Note: hello world"},
      {"Really?", "Really? hello world"},
      {"Wow!", "Wow! hello world"},
      {"(see above)", "(see above) hello world"},
      {"said \"yes.\"", "said \"yes.\" hello world"},
      {"said \"", "said \"hello world"},
      {"(", "(hello world"},
      {"Done. ", "Done. hello world"},
      {"well-", "well-hello world"},
  };
  clipboard_owned_by_xclip("earlier clipboard");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    ASSERT_EQ(command(std::string("set text ") + c.before), "set");
    focus("text");
    take_log();
    editor_insertion::InsertionContext context(host_, host_.editor_replies());
    auto outcome = insert(context, "hello world");
    EXPECT_EQ(outcome.status, InsertionStatus::inserted) << take_log();
    EXPECT_EQ(entry_text("text"), c.after);
  }
  screenshot("x11_desktop_spaced_after_punctuation.png");
  EXPECT_EQ(clipboard_text(), "earlier clipboard");
}

// A field after a large accessibility tree (50,000 labels before an entry, as in a long web page)
// or with a large text (a 1 MB document) takes the dictation exactly where the caret is, while
// the main loop keeps running: the lookup of the focused field and every read of it stay off the
// main thread, the field is found without a walk of the whole tree, and the large text is never
// read whole (so no confirmation is tried on it). The stall is printed; it fails only far past
// the 50 ms a user would notice, so that a loaded machine does not fail it.
TEST_F(X11DesktopTest, FieldAfterALargeTreeTakesTheDictationWithoutStallingTheMainLoop) {
  struct Case {
    const char* mode;
    const char* size;
    bool confirmed;  // the text is small enough to be read back
  };
  const Case cases[] = {
      {"labels", "50000", true},
      {"text", "1048576", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    clipboard_owned_by_xclip("earlier clipboard");
    LargeWindow window;
    ASSERT_NO_FATAL_FAILURE(bring_up(window, c.mode, c.size));
    auto ask = [&](const std::string& line) { return window.ask(line); };
    const std::string length_before = ask("length");
    ASSERT_EQ(length_before.rfind("length=", 0), 0u) << length_before;
    const std::string length_after =
        "length=" + std::to_string(std::stol(length_before.substr(7)) + 8);
    take_log();
    editor_insertion::InsertionContext context(host_, host_.editor_replies());
    editor_insertion::InsertionOutcome outcome;
    const auto stall =
        testing::longest_main_loop_stall(*main_, [&] { outcome = insert(context, "dictated"); });
    std::printf("[ stall    ] %s: the main loop stood still for at most %lld ms\n", c.mode,
                static_cast<long long>(stall.count()));
    const std::string log = take_log();
    // A text too large to read is confirmed, if at all, by the application's read of the paste.
    if (c.confirmed) {
      EXPECT_EQ(outcome.status, InsertionStatus::inserted) << log;
    } else {
      EXPECT_TRUE(outcome.status == InsertionStatus::inserted ||
                  outcome.status == InsertionStatus::unverified)
          << log;
      EXPECT_NE(log.find("stage=prepare-text-limit"), std::string::npos) << log;
    }
    EXPECT_EQ(log.find("capture-window-only"), std::string::npos) << log;
    EXPECT_LT(stall, 1000ms) << "the main loop was held during the insertion";
    // Exactly there: the text ends with the dictation and grew by it alone.
    EXPECT_TRUE(eventually([&] { return ask("tail 8") == "tail=dictated"; })) << ask("tail 40");
    EXPECT_EQ(ask("length"), length_after);
    EXPECT_TRUE(eventually([&] { return clipboard_text() == "earlier clipboard"; }))
        << "the clipboard never came back";
    EXPECT_EQ(ask("close"), "closing");
    window.program->wait();
  }
}

// An application that is busy when the paste arrives (its loop held for 1.5 s, past the
// confirmation's second) takes the paste late. A GTK text view asks first for its own buffer
// format, which we do not serve, and for the text only when its loop runs again: that first
// question is no paste, and whatever the late paste reads must be the dictation, never the
// user's earlier clipboard given back meanwhile. Unconfirmed, the dictation stays on the
// clipboard for the user. A small document (read back) and a 1 MB one (too large to read).
TEST_F(X11DesktopTest, AnApplicationThatPastesLateGetsTheDictationNeverTheEarlierClipboard) {
  for (const char* size : {"4096", "1048576"}) {
    SCOPED_TRACE(std::string("text of ") + size + " bytes");
    clipboard_owned_by_xclip("earlier clipboard");
    LargeWindow window;
    ASSERT_NO_FATAL_FAILURE(bring_up(window, "text", size));
    auto ask = [&](const std::string& line) { return window.ask(line); };
    const std::string length_before = ask("length");
    ASSERT_EQ(length_before.rfind("length=", 0), 0u) << length_before;
    ASSERT_EQ(ask("hang 1500"), "hanging");
    take_log();
    editor_insertion::InsertionContext context(host_, host_.editor_replies());
    auto outcome = insert(context, "dictated");
    const std::string log = take_log();
    EXPECT_EQ(outcome.status, InsertionStatus::copied) << log;
    EXPECT_TRUE(eventually([&] { return ask("tail 8") == "tail=dictated"; }))
        << "the late paste brought \"" << ask("tail 40") << "\"";
    // The dictation, with the space that parts it from a word before the caret.
    const std::string left = clipboard_text();
    EXPECT_TRUE(left == "dictated" || left == " dictated")
        << "the clipboard holds \"" << left << "\"";
    EXPECT_EQ(ask("length"), "length=" + std::to_string(std::stol(length_before.substr(7)) +
                                                        static_cast<long>(left.size())));
    EXPECT_EQ(ask("close"), "closing");
    window.program->wait();
  }
}

// A window whose field takes the focus back a moment after the capture began (as a toolkit does
// once idle after a shortcut's key grab ends) is waited for: the dictation goes into the field
// and is confirmed, instead of being refused as meant for the window alone.
TEST_F(X11DesktopTest, CaptureWaitsForTheFocusComingBackToTheField) {
  clipboard_owned_by_xclip("earlier clipboard");
  ASSERT_EQ(command("set text before"), "set");
  focus("text");
  take_log();
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  ASSERT_EQ(command("unfocus-for 50"), "unfocused");
  auto outcome = insert(context, "after");
  EXPECT_EQ(outcome.status, InsertionStatus::inserted) << take_log();
  EXPECT_EQ(entry_text("text"), "before after");
  EXPECT_EQ(clipboard_text(), "earlier clipboard");
}

// An application that shows nothing on the accessibility bus still gets the paste into its
// focused window (Shift+Insert, which such a window is given); its text cannot be read back, but
// its read of the clipboard confirms the paste, and the clipboard comes back at once.
TEST_F(X11DesktopTest, ApplicationWithoutAccessibilityGetsAPasteConfirmedByItsRead) {
  // NO_AT_BRIDGE=1 from the session keeps it off the bus.
  Program hidden({CORVANE_ENTRY_WINDOW, "Corvane entry test without accessibility"});
  ASSERT_EQ(hidden.read_line(), "ready");
  clipboard_owned_by_xclip("earlier clipboard");
  hidden.write_all("focus text\n");
  ASSERT_EQ(hidden.read_line(), "focused");
  ASSERT_TRUE(comes_to_front(hidden.pid()))
      << "the window without accessibility never came to the front";
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  auto outcome = insert(context, "pasted blind");
  EXPECT_EQ(outcome.status, InsertionStatus::inserted);
  auto text = [&] {
    hidden.write_all("get text\n");
    return hidden.read_line();
  };
  EXPECT_TRUE(eventually([&] { return text() == "text=pasted blind"; })) << "nothing arrived";
  EXPECT_TRUE(eventually([&] { return clipboard_text() == "earlier clipboard"; }))
      << "the clipboard never came back";
}

// Closing the window destroys the watched field: the observer stops without a report and lets
// its context go.
TEST_F(X11DesktopTest, ClosingTheWatchedFieldEndsTheObserverWithoutAReport) {
  unsetenv("NO_AT_BRIDGE");
  Program closing({CORVANE_ENTRY_WINDOW, "Corvane entry test to close"});
  setenv("NO_AT_BRIDGE", "1", 1);
  ASSERT_EQ(closing.read_line(), "ready");
  closing.write_all("focus text\n");
  ASSERT_EQ(closing.read_line(), "focused");
  ASSERT_TRUE(eventually([&] {
    auto element = desktop_->focused_element(closing.pid(), 150ms);
    return element && *element && (*element)->character_count().has_value();
  })) << "the window to close never had an accessible focused entry";
  clipboard_owned_by_xclip("earlier clipboard");
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  ASSERT_EQ(insert(context, "soon gone").status, InsertionStatus::inserted);

  auto reports = std::make_shared<std::atomic<int>>(0);
  auto token = std::make_shared<int>(0);  // lives as long as the observer's context
  std::weak_ptr<int> context_alive = token;
  auto observer_context = std::make_unique<correction_learning::ObserverContext>();
  observer_context->learn = [reports, token](const std::string&, const std::string&,
                                             const std::string&) { ++*reports; };
  token.reset();
  correction_learning::start_observer(context, "soon gone", "en_US", std::move(observer_context));
  ASSERT_FALSE(context_alive.expired()) << "the observer did not start";

  closing.write_all("close\n");
  ASSERT_EQ(closing.read_line(), "closing");
  EXPECT_TRUE(eventually([&] { return context_alive.expired(); }))
      << "the observer kept watching a destroyed field";
  EXPECT_EQ(reports->load(), 0);
}

// An ended watch lets go of its handler and of what the handler holds (an observer's weak
// references hold the observer's memory): a watch ends after every dictation into a field.
TEST_F(X11DesktopTest, AnEndedWatchLetsGoOfItsHandler) {
  focus("text");
  auto element = desktop_->focused_element(entry_->pid(), 150ms);
  ASSERT_TRUE(element && *element) << "the entry has no focused element";
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> held = token;
  platform::ElementWatchHandler handler;
  handler.value_changed = [token] {};
  handler.destroyed = [token] {};
  token.reset();
  std::unique_ptr<platform::ElementWatch> watch;
  main_->run_and_wait([&] {
    auto made = desktop_->watch_element(entry_->pid(), *element, std::move(handler));
    if (made) watch = std::move(*made);
  });
  ASSERT_NE(watch, nullptr) << "the entry could not be watched";
  ASSERT_FALSE(held.expired()) << "the watch did not keep its handler while it ran";
  main_->run_and_wait([&] { watch.reset(); });
  EXPECT_TRUE(eventually([&] { return held.expired(); })) << "the ended watch kept its handler";
}

TEST_F(X11DesktopTest, PasswordEntryGetsNothingAndTheClipboardIsUntouched) {
  clipboard_owned_by_xclip("earlier clipboard");
  focus("password");
  std::int64_t changes = desktop_->clipboard_change_count();
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  auto outcome = insert(context, "never in a password");
  EXPECT_EQ(outcome.status, InsertionStatus::failed);
  EXPECT_EQ(entry_text("password"), "");
  screenshot("x11_desktop_password_untouched.png");
  EXPECT_EQ(desktop_->clipboard_change_count(), changes) << "the clipboard was written";
  EXPECT_EQ(clipboard_text(), "earlier clipboard");
}

TEST_F(X11DesktopTest, DirectAccessibilityWriteInsertsWhenTheClipboardCannotBeWritten) {
  clipboard_owned_by_xclip("earlier clipboard");
  focus("text");
  UnwritableClipboard unwritable(*desktop_);
  install(unwritable);
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  auto outcome = insert(context, "written through accessibility");
  EXPECT_EQ(outcome.status, InsertionStatus::inserted);
  EXPECT_EQ(outcome.method, InsertionMethod::accessibility);
  EXPECT_EQ(entry_text("text"), "written through accessibility");
  screenshot("x11_desktop_direct_write.png");
  EXPECT_EQ(clipboard_text(), "earlier clipboard");
}

TEST_F(X11DesktopTest, EditTypedAfterADictationIsReportedOnceAndLearned) {
  testing::TempDir data;
  auto repository = store::open_application_database(data.path() / "data");
  ASSERT_TRUE(repository) << repository.error();
  clipboard_owned_by_xclip("earlier clipboard");
  focus("text");
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  const std::string inserted = "the report from quorbin";
  ASSERT_EQ(insert(context, inserted).status, InsertionStatus::inserted);

  struct Reports {
    Mutex mu;
    std::vector<std::string> edited GUARDED_BY(mu);
  };
  auto reports = std::make_shared<Reports>();
  auto vocabulary = correction_learning::dictionary_vocabulary(*repository);
  auto observer_context = std::make_unique<correction_learning::ObserverContext>();
  observer_context->learn = [reports, vocabulary](const std::string& ins, const std::string& edited,
                                                  const std::string& locale) {
    {
      MutexLock lock(reports->mu);
      reports->edited.push_back(edited);
    }
    correction_learning::learn_from_edits(*vocabulary, ins, edited, locale);
  };
  correction_learning::start_observer(context, inserted, "en_US", std::move(observer_context));
  ASSERT_TRUE(context.running_observer_slot.live()) << "the observer did not start";

  // The user fixes the last word: seven backspaces, then the right spelling, in one burst. With
  // the caret still at the end of the word, the observer reports after a longer stillness (a
  // pause inside a word is not the end of the edit), which the wait below allows for.
  Program keys(
      {"/usr/bin/xdotool", "key", "--delay", "0", "BackSpace", "BackSpace", "BackSpace",
       "BackSpace", "BackSpace", "BackSpace", "BackSpace", "q", "u", "o", "r", "v", "a", "n", "e"},
      false);
  EXPECT_EQ(keys.wait(), 0);
  ASSERT_TRUE(eventually([&] { return entry_text("text") == "the report from quorvane"; }))
      << "the typed edit did not reach the entry: " << entry_text("text");
  screenshot("x11_desktop_edited.png");

  auto reported = [&] {
    MutexLock lock(reports->mu);
    return reports->edited.size();
  };
  ASSERT_TRUE(eventually([&] { return reported() >= 1; })) << "the edit was never reported";
  {
    MutexLock lock(reports->mu);
    EXPECT_EQ(reports->edited.front(), "the report from quorvane");
  }
  // The learning runs right after the report, on the main thread.
  auto learned = [&]() -> std::string {
    auto row = repository->with_connection([](store::Connection& c) {
      return c.query_row(
          "SELECT group_concat(preferred_text || '|' || source || '|' || locale) "
          "FROM dictionary_entries WHERE kind = 'vocabulary'",
          {}, [](store::Statement& s) { return s.column_optional_text(0); });
    });
    return row && *row ? **row : "";
  };
  EXPECT_TRUE(eventually([&] { return !learned().empty(); })) << "nothing was learned";
  EXPECT_EQ(learned(), "quorvane|learned|en_US");

  // The observer has stopped: a further edit is not reported again.
  Program more({"/usr/bin/xdotool", "type", "--delay", "30", "x"}, false);
  EXPECT_EQ(more.wait(), 0);
  ASSERT_TRUE(eventually([&] { return entry_text("text") == "the report from quorvanex"; }));
  EXPECT_FALSE(eventually([&] { return reported() > 1; }, 1500ms)) << "reported twice";
}

// A dictation after a word goes in after a separating space, and the observer cuts the user's
// edit from where that space went in: a full stop typed after it teaches nothing (it once taught
// the word without its last letter), and a fix of the word teaches the fixed word whole.
TEST_F(X11DesktopTest, EditAfterADictationThatFollowsAWordIsCutWhole) {
  testing::TempDir data;
  auto repository = store::open_application_database(data.path() / "data");
  ASSERT_TRUE(repository) << repository.error();
  clipboard_owned_by_xclip("earlier clipboard");
  ASSERT_EQ(command("set text Please call"), "set");
  focus("text");
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  ASSERT_EQ(insert(context, "quorbin").status, InsertionStatus::inserted);
  ASSERT_EQ(entry_text("text"), "Please call quorbin");

  auto vocabulary = correction_learning::dictionary_vocabulary(*repository);
  auto observer_context = std::make_unique<correction_learning::ObserverContext>();
  observer_context->learn = [vocabulary](const std::string& ins, const std::string& edited,
                                         const std::string& locale) {
    correction_learning::learn_from_edits(*vocabulary, ins, edited, locale);
  };
  correction_learning::start_observer(context, "quorbin", "en_US", std::move(observer_context));
  ASSERT_TRUE(context.running_observer_slot.live()) << "the observer did not start";
  auto learned = [&]() -> std::string {
    auto row = repository->with_connection([](store::Connection& c) {
      return c.query_row(
          "SELECT group_concat(preferred_text, ',') FROM dictionary_entries "
          "WHERE kind = 'vocabulary'",
          {}, [](store::Statement& s) { return s.column_optional_text(0); });
    });
    return row && *row ? **row : "";
  };

  Program stop({"/usr/bin/xdotool", "type", "--delay", "0", "."}, false);
  EXPECT_EQ(stop.wait(), 0);
  ASSERT_TRUE(eventually([&] { return entry_text("text") == "Please call quorbin."; }))
      << "the full stop did not reach the entry: " << entry_text("text");
  // Past the observer's half-second settle: the region still reads as inserted.
  EXPECT_FALSE(eventually([&] { return !learned().empty(); }, 1500ms))
      << "a full stop taught \"" << learned() << "\"";

  // The user fixes the word, in one burst (see the test above): the fix is learned whole.
  Program keys({"/usr/bin/xdotool", "key", "--delay", "0", "BackSpace", "BackSpace", "BackSpace",
                "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "q", "u", "o", "r",
                "v", "i", "n"},
               false);
  EXPECT_EQ(keys.wait(), 0);
  ASSERT_TRUE(eventually([&] { return entry_text("text") == "Please call quorvin"; }))
      << "the fix did not reach the entry: " << entry_text("text");
  screenshot("x11_desktop_edit_after_a_word.png");
  EXPECT_TRUE(eventually([&] { return !learned().empty(); })) << "the fix was not learned";
  EXPECT_EQ(learned(), "quorvin");
}

// Under a window manager (openbox, as users run one), with other programs that read every new
// selection, as a user's session has them: a paste is confirmed only by the target's own read,
// and the user's primary selection comes back like the clipboard.
class X11SelectionTest : public X11DesktopTest {
 protected:
  void TearDown() override {
    primary_owner_.reset();
    X11DesktopTest::TearDown();
  }

  // Makes xclip the owner of PRIMARY with `text`, as the user's selection in another program.
  void primary_owned_by_xclip(const std::string& text) {
    primary_owner_.reset();
    primary_owner_ = selection_owned_by_xclip("primary", text);
  }
  static std::string primary_text() { return clipboard_text("primary"); }
  static std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // An xterm running `cat` into `file`; `deaf`: its paste key only rings the bell. In front, and
  // its `cat` running, when this returns.
  std::unique_ptr<Program> start_xterm(const std::filesystem::path& file, bool deaf) {
    std::vector<std::string> args{"/usr/bin/xterm"};
    if (deaf) {
      args.insert(args.end(), {"-name", "corvane-no-paste", "-xrm",
                               "corvane-no-paste.vt100.translations: #override "
                               "Shift<Key>Insert: bell()"});
    }
    args.insert(args.end(), {"-e", "sh", "-c", "stty -icanon; exec cat > " + file.string()});
    auto xterm = std::make_unique<Program>(args, false);
    EXPECT_TRUE(comes_to_front(xterm->pid())) << "the xterm never came to the front";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(file); }))
        << "the xterm never ran its cat";
    return xterm;
  }

  std::unique_ptr<Program> primary_owner_;
};

// Programs that read each new selection the moment they can: a clipboard manager from Debian
// (parcellite, set to keep the primary selection too), a reader polling the clipboard every
// 50 ms, and one that reads the primary selection as soon as it changes (every 5 ms). Each reads
// what the insertion puts there; none of those reads is the target's paste. An xterm whose paste
// key does nothing then ends as copied with the text on the clipboard for the user; one that
// takes the paste ends as inserted; and the user's clipboard and primary selection come back
// after the paste that took, the selection also after the one that did not.
TEST_F(X11SelectionTest, OnlyTheTargetsOwnReadConfirmsAPasteWhateverElseReads) {
  testing::TempDir dir;
  const auto config = std::filesystem::path(std::getenv("HOME")) / ".config" / "parcellite";
  std::filesystem::create_directories(config);
  std::ofstream(config / "parcelliterc") << "[rc]\nuse_copy=true\nuse_primary=true\n";
  const auto manager_ready =
      std::filesystem::path(std::getenv("HOME")) / ".local/share/parcellite/fifo_cmd";
  struct Reader {
    const char* name;
    std::vector<std::string> command;
  };
  const Reader readers[] = {
      {"parcellite", {"/usr/bin/parcellite", "-n"}},
      {"clipboard poller",
       {"/bin/sh", "-c",
        "while :; do xclip -o -selection clipboard >/dev/null 2>&1; sleep 0.05; done"}},
      {"primary reader",
       {"/bin/sh", "-c",
        "while :; do xclip -o -selection primary >/dev/null 2>&1; sleep 0.005; done"}},
  };
  for (const Reader& reader : readers) {
    Program running(reader.command, false);
    if (std::string(reader.name) == "parcellite") {
      ASSERT_TRUE(eventually([&] { return std::filesystem::exists(manager_ready); }))
          << "parcellite never came up";
    }
    for (bool deaf : {true, false}) {
      SCOPED_TRACE(std::string(reader.name) + (deaf ? ", deaf xterm" : ", xterm"));
      // Named without the reader's spaces: the path goes into a shell's command line.
      const auto file =
          dir.path() / (std::to_string(&reader - readers) + (deaf ? "-deaf" : "-taking"));
      clipboard_owned_by_xclip("earlier clipboard");
      primary_owned_by_xclip("user selection");
      auto xterm = start_xterm(file, deaf);
      editor_insertion::InsertionContext context(host_, host_.editor_replies());
      auto outcome = insert(context, "dictated words");
      if (deaf) {
        EXPECT_EQ(outcome.status, InsertionStatus::copied) << take_log();
        EXPECT_EQ(clipboard_text(), "dictated words");
        EXPECT_EQ(file_text(file), "");
      } else {
        EXPECT_EQ(outcome.status, InsertionStatus::inserted) << take_log();
        EXPECT_TRUE(eventually([&] { return file_text(file) == "dictated words"; }))
            << "the xterm holds \"" << file_text(file) << "\"";
        EXPECT_TRUE(eventually([&] { return clipboard_text() == "earlier clipboard"; }))
            << "the clipboard holds \"" << clipboard_text() << "\"";
      }
      EXPECT_TRUE(eventually([&] { return primary_text() == "user selection"; }))
          << "the primary selection holds \"" << primary_text() << "\"";
      take_log();
    }
  }
}

// An application that does not run (stopped by SIGSTOP) is not given the keystroke: it would take
// it when it runs again, and the text left on the clipboard for the user would arrive twice.
TEST_F(X11SelectionTest, AStoppedApplicationGetsNoPasteThatLandsWhenItRunsAgain) {
  testing::TempDir dir;
  const auto file = dir.path() / "received";
  clipboard_owned_by_xclip("earlier clipboard");
  primary_owned_by_xclip("user selection");
  auto xterm = start_xterm(file, false);
  ASSERT_EQ(kill(xterm->pid(), SIGSTOP), 0);
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  auto outcome = insert(context, "dictated words");
  ASSERT_EQ(kill(xterm->pid(), SIGCONT), 0);
  EXPECT_EQ(outcome.status, InsertionStatus::copied) << take_log();
  EXPECT_EQ(clipboard_text(), "dictated words");
  // What the running xterm takes from now on arrives in order: two markers typed one after the
  // other, each waited for, come after anything it still had queued from before.
  for (const std::string marker : {"1", "2"}) {
    Program typing({"/usr/bin/xdotool", "type", marker}, false);
    ASSERT_EQ(typing.wait(), 0);
    const std::string expected = marker == "1" ? "1" : "12";
    EXPECT_TRUE(eventually([&] { return file_text(file).find(marker) != std::string::npos; }))
        << "the xterm never took the typed " << marker;
    EXPECT_EQ(file_text(file), expected) << "a paste arrived after the application ran again";
  }
  EXPECT_TRUE(eventually([&] { return primary_text() == "user selection"; }))
      << "the primary selection holds \"" << primary_text() << "\"";
}

// Fault injection: the application opens a dialog of its own while the text is being written to
// the clipboard, so that the dialog has the keyboard when the keystroke would go.
class DialogDuringTheWrite final : public platform::DesktopWrapper {
 public:
  DialogDuringTheWrite(platform::Desktop& target, std::function<void()> open)
      : DesktopWrapper(target), open_(std::move(open)) {}
  bool replace_clipboard(const std::vector<platform::ClipboardItem>& items) override {
    bool written = DesktopWrapper::replace_clipboard(items);
    if (auto open = std::exchange(open_, nullptr)) open();
    return written;
  }

 private:
  std::function<void()> open_;  // once, at the first write
};

// The dialog is another window of the same application: the field captured in the main window is
// no longer focused, and the text goes to neither; the user's clipboard comes back.
TEST_F(X11SelectionTest, ADialogTheApplicationOpensBeforeThePasteGetsNothing) {
  clipboard_owned_by_xclip("earlier clipboard");
  focus("text");
  auto window_in_front = [] {
    auto front = desktop_->frontmost_application();
    return front ? front->window : 0;
  };
  const std::uint64_t main_window = window_in_front();
  DialogDuringTheWrite dialog(*desktop_, [&] {
    EXPECT_EQ(command("dialog"), "dialog");
    EXPECT_TRUE(eventually([&] {
      const std::uint64_t front = window_in_front();
      return front != 0 && front != main_window;
    })) << "the dialog never became the active window";
  });
  install(dialog);
  editor_insertion::InsertionContext context(host_, host_.editor_replies());
  auto outcome = insert(context, "meant for the main window");
  screenshot("x11_desktop_dialog_before_paste.png");
  EXPECT_NE(outcome.status, InsertionStatus::inserted) << take_log();
  EXPECT_EQ(entry_text("dialog"), "");
  EXPECT_EQ(entry_text("text"), "");
  EXPECT_TRUE(eventually([] { return clipboard_text() == "earlier clipboard"; }))
      << "the clipboard holds \"" << clipboard_text() << "\"";
  EXPECT_EQ(command("close dialog"), "dialog closed");
}

}  // namespace
}  // namespace corvane
