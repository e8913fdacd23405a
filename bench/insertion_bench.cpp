// insertion: from the insertion call to the text visible in another application's entry, for a
// 200-character dictation on the X11 desktop (Xvfb, AT-SPI, the GTK entry window of the desktop
// tests): the clipboard paste (with the backup of another program's clipboard and its restore)
// and the direct accessibility write (the clipboard made unwritable), into an empty entry; and the
// time to each way's answer (the confirmation included) into an entry already holding 100 and
// 5,000 characters. Each figure is the median of 20 runs after one warm-up. Run it with
// scripts/bench insertion.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop_harness.hpp"
#include "editor_insertion/insertion_context.hpp"
#include "editor_insertion/router.hpp"
#include "fake_insertion_host.hpp"
#include "platform/linux/enchant_spell_checker.hpp"
#include "platform/linux/timer_background_queue.hpp"
#include "platform/linux/x11_desktop.hpp"
#include "platform/platform.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::Program;

constexpr int kRuns = 20;

class UnwritableClipboard final : public platform::DesktopWrapper {
 public:
  using DesktopWrapper::DesktopWrapper;
  bool replace_clipboard(const std::vector<platform::ClipboardItem>&) override { return false; }
};

struct Bench {
  std::shared_ptr<testing::GlibMainThread> main = std::make_shared<testing::GlibMainThread>();
  std::shared_ptr<platform::BackgroundQueue> background =
      std::make_shared<platform::TimerBackgroundQueue>();
  std::shared_ptr<platform::SpellChecker> spell_checker =
      std::make_shared<platform::EnchantSpellChecker>();
  std::shared_ptr<platform::Desktop> desktop;
  std::unique_ptr<Program> entry;

  void install(std::shared_ptr<platform::Desktop> used) {
    platform::Platform services;
    services.desktop = std::move(used);
    services.main_thread = main;
    services.background = background;
    // The process's clock, which lives as long as the process.
    services.clock = std::shared_ptr<Clock>(&steady_clock(), [](Clock*) {});
    services.spell_checker = spell_checker;
    services.log = [](std::string_view) {};
    platform::install_platform(std::move(services));
  }

  std::optional<std::string> command(const std::string& line) {
    entry->write_all(line + "\n");
    return entry->read_line();
  }

  // The entry holding `field` with the caret at its end and focused, and another program owning
  // the clipboard (so that every paste backs it up and restores it); nullptr when the desktop
  // never got there.
  std::unique_ptr<Program> prepare_run(const std::string& field) {
    if (command("clear") != "cleared") return nullptr;
    if (!field.empty() && command("set text " + field) != "set") return nullptr;
    if (command("focus text") != "focused") return nullptr;
    bool focused = eventually([&] {
      auto element = desktop->focused_element(entry->pid(), 150ms);
      if (!element || !*element) return false;
      auto count = (*element)->character_count();
      return count && *count == static_cast<std::int64_t>(field.size());
    });
    if (!focused) return nullptr;
    std::int64_t before = desktop->clipboard_change_count();
    auto xclip = std::make_unique<Program>(
        std::vector<std::string>{"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"});
    xclip->write_all("the user's own clipboard");
    xclip->close_input();
    if (!eventually([&] { return desktop->clipboard_change_count() > before; })) return nullptr;
    return xclip;
  }

  // Milliseconds from the call to the text in the entry, or with `until_outcome` to the call's
  // answer (its confirmation included) into an entry that held `field`; negative on a failure.
  double one(const std::string& text, editor_insertion::InsertionMethod method,
             const std::string& field, bool until_outcome) {
    auto clipboard_owner = prepare_run(field);
    if (!clipboard_owner) return -1;
    testing::FakeInsertionHost host(steady_clock());
    editor_insertion::InsertionContext context(host, host.editor_replies());
    std::optional<editor_insertion::InsertionOutcome> outcome;
    std::chrono::steady_clock::time_point answered;
    auto start = std::chrono::steady_clock::now();
    std::thread inserting([&] {
      auto answer = editor_insertion::insert_dictated_text(context, text, std::nullopt);
      answered = std::chrono::steady_clock::now();
      if (answer) outcome = *answer;
    });
    const std::string wanted = "text=" + field + text;
    bool arrived = true;
    std::chrono::steady_clock::time_point end;
    if (until_outcome) {
      inserting.join();
      end = answered;
      arrived = command("get text") == wanted;
    } else {
      arrived = eventually([&] { return command("get text") == wanted; },
                           std::chrono::milliseconds(10000));
      end = std::chrono::steady_clock::now();
      inserting.join();
    }
    if (!arrived || !outcome || outcome->method != method) return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
  }

  double median(const std::string& text, editor_insertion::InsertionMethod method,
                const std::string& field = "", bool until_outcome = false) {
    one(text, method, field, until_outcome);
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
      double ms = one(text, method, field, until_outcome);
      if (ms < 0) return -1;
      times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    return (times[kRuns / 2 - 1] + times[kRuns / 2]) / 2;
  }
};

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: insertion_bench ENTRY_WINDOW\n");
    return 2;
  }
  Bench bench;
  if (!bench.main->ok()) return 1;
  bench.desktop = platform::make_x11_desktop(bench.main);
  if (!bench.desktop) {
    std::fprintf(stderr, "no usable X11 display\n");
    return 1;
  }
  unsetenv("NO_AT_BRIDGE");  // the entry window must be on the accessibility bus
  bench.entry = std::make_unique<Program>(std::vector<std::string>{argv[1]});
  if (bench.entry->read_line() != "ready") return 1;

  std::string text;
  while (text.size() < 200) text += "dictated words ";
  text.resize(200);
  text.back() = '.';

  // Fields that already hold text, ending in a space so that nothing is put between: the
  // insertion must cost the same however long the field has grown.
  auto field_of = [](std::size_t length) {
    std::string field;
    while (field.size() < length) field += "earlier words ";
    field.resize(length - 1);
    return field + " ";
  };
  const std::string field_100 = field_of(100);
  const std::string field_5000 = field_of(5000);
  using editor_insertion::InsertionMethod;

  bench.install(bench.desktop);
  double paste = bench.median(text, InsertionMethod::clipboard_paste);
  double paste_100 = bench.median(text, InsertionMethod::clipboard_paste, field_100, true);
  double paste_5000 = bench.median(text, InsertionMethod::clipboard_paste, field_5000, true);
  bench.install(std::make_shared<UnwritableClipboard>(*bench.desktop));
  double direct = bench.median(text, InsertionMethod::accessibility);
  double direct_100 = bench.median(text, InsertionMethod::accessibility, field_100, true);
  double direct_5000 = bench.median(text, InsertionMethod::accessibility, field_5000, true);
  platform::install_platform({});
  bench.entry.reset();
  if (paste < 0 || direct < 0 || paste_100 < 0 || paste_5000 < 0 || direct_100 < 0 ||
      direct_5000 < 0) {
    std::fprintf(stderr, "an insertion failed\n");
    return 1;
  }
  std::printf(
      "insertion: paste_ms=%.2f direct_write_ms=%.2f paste_answer_ms_field_100=%.2f "
      "paste_answer_ms_field_5000=%.2f direct_answer_ms_field_100=%.2f "
      "direct_answer_ms_field_5000=%.2f\n",
      paste, direct, paste_100, paste_5000, direct_100, direct_5000);
  return 0;
}
