// A scripted desktop for tests: applications with text fields whose behaviour each test
// chooses, a clipboard with a change count, a keyboard layout and the user's input.
//
// Fields can accept a paste, ignore it, take it late, store spaces as no-break spaces with a
// final line break (as web editors do), report no text, be password fields or sit in a web
// page; applications can answer accessibility calls slowly (a call fails with timed_out when
// the application's response time exceeds the caller's messaging time-out). Scripted delays and
// notifications run on the simulated clock: notifications are posted to the simulated main
// thread; a paste lands `paste_delay` after its keystroke.
//
// A pasting application takes the plain-text representation of the clipboard's first item at
// the moment the paste lands (a read of the clipboard), and only when the keystroke's key is the
// paste key of the current layout. Hardware input counters, and the text input count, move only
// with the user's own typing and clicks.
//
// Safe to use from any thread; the clock and main thread must outlive the desktop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/clock.hpp"
#include "platform/desktop.hpp"
#include "platform/sim/sim_main_thread.hpp"

namespace corvane::platform::sim {

enum class SimPasteResponse { accept, ignore };

// How one simulated field behaves.
struct SimFieldOptions {
  bool secure = false;
  // What the field is when it is no password field: a terminal's screen, or a window that shows
  // no field (give it no text value, as such a window has none).
  ElementRole role = ElementRole::other;
  bool in_web_area = false;
  // Reports its character count and the text of ranges; without it only its value is read.
  bool reports_character_count = true;
  // Has a text value at all (some custom views do not).
  bool has_text_value = true;
  bool has_selection = true;
  SimPasteResponse paste = SimPasteResponse::accept;
  std::chrono::milliseconds paste_delay{0};
  // Stores spaces as no-break spaces and keeps a line break at the end, as web editors do.
  bool rewrites_spaces = false;
  std::optional<Text16> placeholder;
  bool selected_text_settable = true;
  // The answer to a direct write; with success the field takes the text unless
  // `ignores_direct_write`.
  AccessStatus direct_write_status = AccessStatus::success;
  bool ignores_direct_write = false;
  // Value-change notifications can be registered.
  bool watchable = true;
};

class SimDesktop final : public Desktop {
 public:
  using FieldId = std::uint64_t;

  using PasteResponse = SimPasteResponse;
  using FieldOptions = SimFieldOptions;

  SimDesktop(VirtualClock& clock, SimMainThread& main);
  ~SimDesktop() override;

  // ---- scripting: applications and fields ----
  void add_application(std::int32_t pid, std::optional<std::string> name,
                       std::optional<std::string> bundle_id);
  void terminate_application(std::int32_t pid);
  void set_frontmost(std::optional<std::int32_t> pid);
  // How long `pid` takes to answer each accessibility call.
  void set_response_time(std::int32_t pid, std::chrono::milliseconds time);
  // Adds a field to `pid` and gives it the focus there (a later field takes the focus over).
  FieldId add_field(std::int32_t pid, Text16 text, TextRange selection,
                    FieldOptions options = FieldOptions());
  void focus_nothing(std::int32_t pid);
  void destroy_field(FieldId field);

  // ---- scripting: the user ----
  // Types `text` over the selection (one key-down per unit), leaving the caret after it.
  void user_types(FieldId field, const Text16& text);
  // Edits the field to `text` with the caret at `caret` (one key-down).
  void user_edits(FieldId field, Text16 text, std::int64_t caret);
  void user_clicks();
  void user_copies(std::vector<ClipboardItem> items);

  // ---- scripting: faults and the keyboard ----
  // The next `count` clipboard writes clear the clipboard and then fail.
  void fail_clipboard_writes(int count);
  // Reading this representation type answers nothing.
  void make_clipboard_type_unreadable(std::string type);
  // Lists types although no item can be read.
  void report_types_without_items(bool on);
  // Runs inside every clipboard_data call (for example, another application copying midway).
  void on_clipboard_read(std::function<void()> hook);
  // The characters each key types with the paste modifier; an empty map means no layout.
  // Notifies the layout handler (on the main thread).
  void switch_keyboard_layout(std::map<std::uint16_t, Text16> keys);
  void fail_keystroke_creation(bool on);
  void fail_watches(bool on);

  // ---- inspection ----
  Text16 field_text(FieldId field);
  std::vector<ClipboardItem> clipboard();
  // The plain text of the clipboard's first item, if any.
  std::optional<std::string> clipboard_text();
  std::vector<std::pair<std::int32_t, std::uint16_t>> posted_keystrokes();
  std::size_t active_watches();

  // Image data that image_frame_count decodes as `frames` frames, padded to `size` bytes.
  static std::vector<std::uint8_t> image_data(int frames, std::size_t size);
  static ClipboardItem text_item(const std::string& text);

  // ---- Desktop ----
  std::optional<RunningApplication> frontmost_application() override;
  bool application_is_running(std::int32_t pid) override;
  AccessStatus enable_accessibility(std::int32_t pid) override;
  AccessResult<std::shared_ptr<AccessibleElement>> focused_element(
      std::int32_t pid, std::chrono::milliseconds timeout) override;
  AccessResult<std::unique_ptr<ElementWatch>> watch_element(
      std::int32_t pid, const std::shared_ptr<AccessibleElement>& element,
      ElementWatchHandler handler) override;
  std::int64_t clipboard_change_count() override;
  ClipboardListing clipboard_listing() override;
  std::optional<std::vector<std::uint8_t>> clipboard_data(std::size_t item,
                                                          std::string_view type) override;
  bool replace_clipboard(const std::vector<ClipboardItem>& items) override;
  int image_frame_count(std::span<const std::uint8_t> data) override;
  std::uint16_t default_paste_key_code() override;
  std::optional<Text16> key_characters_with_paste_modifier(std::uint16_t key_code) override;
  void set_keyboard_layout_handler(std::function<void()> handler) override;
  std::unique_ptr<Keystroke> create_paste_keystroke(std::uint16_t key_code,
                                                    ElementRole role) override;
  InputCounters input_counters() override;
  std::uint64_t text_input_count() override;
  std::uint64_t clipboard_reads_by(std::int32_t pid) override;
  // The primary selection: a plain store of its own (no simulated application pastes from it).
  std::int64_t primary_change_count() override;
  ClipboardListing primary_listing() override;
  std::optional<std::vector<std::uint8_t>> primary_data(std::size_t item,
                                                        std::string_view type) override;
  bool replace_primary(const std::vector<ClipboardItem>& items) override;

 private:
  class Element;
  class Watch;
  class PasteKeystroke;
  friend class Element;
  friend class Watch;
  friend class PasteKeystroke;

  using ElementId = std::uint64_t;
  struct ElementRecord {
    std::int32_t pid = 0;
    ElementRole role = ElementRole::other;
    ElementId parent = 0;  // 0: none
    bool is_field = false;
    bool destroyed = false;
    Text16 text;
    TextRange selection;
    FieldOptions options;
  };
  struct Application {
    std::optional<std::string> name;
    std::optional<std::string> bundle_id;
    bool running = true;
    std::chrono::milliseconds response_time{0};
    ElementId focused = 0;
  };
  struct WatchRecord {
    ElementId field;
    ElementWatchHandler handler;
  };

  // Called with mu_ held.
  AccessStatus answer_in_time(std::int32_t pid, std::optional<std::chrono::milliseconds> timeout);
  ElementRecord* field_record(ElementId id);
  void set_field_text(ElementId id, Text16 text, TextRange selection);
  void notify(ElementId id, bool destroyed);
  void deliver_paste(std::int32_t pid, std::uint16_t key_code);
  void land_paste(ElementId id);
  std::uint16_t layout_paste_key();
  std::shared_ptr<AccessibleElement> element_for(ElementId id,
                                                 std::optional<std::chrono::milliseconds> timeout);

  VirtualClock& clock_;
  SimMainThread& main_;
  std::shared_ptr<bool> alive_;
  std::recursive_mutex mu_;
  std::map<std::int32_t, Application> applications_;
  std::optional<std::int32_t> frontmost_;
  std::map<ElementId, ElementRecord> elements_;
  ElementId next_element_ = 1;
  std::map<std::uint64_t, WatchRecord> watches_;
  std::uint64_t next_watch_ = 1;
  bool fail_watches_ = false;

  std::vector<ClipboardItem> clipboard_;
  std::int64_t change_count_ = 0;
  int failing_writes_ = 0;
  std::set<std::string, std::less<>> unreadable_types_;
  bool types_without_items_ = false;
  std::function<void()> read_hook_;

  std::map<std::uint16_t, Text16> layout_;
  std::function<void()> layout_handler_;
  bool fail_keystrokes_ = false;
  std::vector<std::pair<std::int32_t, std::uint16_t>> posted_;
  std::map<std::int32_t, std::uint64_t> clipboard_reads_;  // by the reading application
  std::vector<ClipboardItem> primary_;
  std::int64_t primary_change_count_ = 0;
  InputCounters counters_;
  std::uint64_t text_input_ = 0;
};

}  // namespace corvane::platform::sim
