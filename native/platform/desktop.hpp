// The desktop as text insertion and the correction observer see it: the frontmost application,
// the element that has the keyboard focus in another application and its text attributes, the
// clipboard, the paste keystroke and the system-wide input counters.
//
// Texts of other applications' fields are UTF-16 (`Text16`) and every position and length is
// counted in UTF-16 code units, because the insertion and observer algorithms compare and cut
// field texts by those units. Clipboard data is bytes under a type name (see `clipboard_type`).
//
// Calls into another application can fail or hang: every element call answers an AccessStatus
// and is bounded by the element's messaging time-out (`set_messaging_timeout`); an application
// that does not answer in time gives `timed_out`. Nothing here throws.
//
// Threads: every method of Desktop and of AccessibleElement may be called from any thread; an
// implementation that must touch its toolkit on the main thread hops there itself, so callers
// must not call them while holding something the main thread waits for. Watch handlers run on
// the main thread. Desktop and its objects are not copyable.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.hpp"

namespace corvane::platform {

using Text16 = std::u16string;

// A range of a field's text, in UTF-16 code units. Either value may be negative when an
// application reports nonsense; callers validate.
struct TextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

// A range of a field's text in Unicode code points, the unit some desktops count in.
struct CodePointRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const CodePointRange&) const = default;
};

// The answer of one call into another application's accessibility. The integer values appear in
// diagnostic lines.
enum class AccessStatus : std::int32_t {
  success = 0,
  failure = -1,          // any other failure: the element is gone, the call was refused, ...
  no_value = -2,         // the attribute exists but has no value now
  unsupported = -3,      // the element does not have this attribute
  not_implemented = -4,  // the application does not implement this call
  timed_out = -5,        // no answer within the messaging time-out
  wrong_type = -6,       // the answer is not of the kind asked for (e.g. a value that is no text)
};

template <class T>
using AccessResult = expected<T, AccessStatus>;

enum class ElementRole {
  secure_text_field,  // a password field, by its role or by a refinement of it
  web_area,           // the root of a web document
  window,             // the focus window itself: nothing inside it shows the focus
  terminal,           // a terminal emulator's screen: it takes a paste by its own keys
  other,
};

// One user-interface element of another application. Identity matters: two objects may stand
// for the same element (`same_element`).
class AccessibleElement {
 public:
  AccessibleElement() = default;
  AccessibleElement(const AccessibleElement&) = delete;
  AccessibleElement& operator=(const AccessibleElement&) = delete;
  virtual ~AccessibleElement() = default;

  // True when both objects stand for the same element of the same application.
  virtual bool same_element(const AccessibleElement& other) const = 0;
  // Bounds every later call on this object; without it the platform's own default applies.
  virtual void set_messaging_timeout(std::chrono::milliseconds timeout) = 0;

  virtual AccessResult<ElementRole> role() = 0;
  // The element's whole value; wrong_type when the value is not a text.
  virtual AccessResult<Text16> value() = 0;
  // The number of UTF-16 units of the element's text.
  virtual AccessResult<std::int64_t> character_count() = 0;
  // The text of `range`; the element decides what an out-of-range request answers.
  virtual AccessResult<Text16> string_for_range(TextRange range) = 0;
  virtual AccessResult<TextRange> selected_text_range() = 0;
  // The same, for a caller that has just read the whole text as `text`: where the desktop counts
  // offsets in code points they are turned into units against that text instead of a new read of
  // it. By default `selected_text_range`.
  virtual AccessResult<TextRange> selected_text_range_in(std::u16string_view text);
  virtual AccessResult<Text16> selected_text() = 0;
  // The text counted in code points, so that a stretch of a long text can be read without the
  // whole of it where the desktop counts that way: the number of code points, the text of a range
  // of them (failure when it is not inside the text) and the selection. These defaults answer
  // from the whole `value`.
  virtual AccessResult<std::int64_t> code_point_count();
  virtual AccessResult<Text16> string_for_code_points(CodePointRange range);
  virtual AccessResult<CodePointRange> selected_code_points();
  // The grey hint an empty field shows.
  virtual AccessResult<Text16> placeholder() = 0;
  // Whether `set_selected_text` can be used on this element.
  virtual AccessResult<bool> selected_text_settable() = 0;
  // Replaces the selection with `text`, as typing it would.
  virtual AccessStatus set_selected_text(const Text16& text) = 0;
  // The element that contains this one; wrong_type when the parent is not an element.
  virtual AccessResult<std::shared_ptr<AccessibleElement>> parent() = 0;
};

// Receives the notifications of one watched element, on the main thread.
struct ElementWatchHandler {
  std::function<void()> value_changed;
  std::function<void()> destroyed;
};

// A registration of notifications; destroying it ends them (no handler runs after the
// destructor returns). Destroy it on the main thread.
class ElementWatch {
 public:
  ElementWatch() = default;
  ElementWatch(const ElementWatch&) = delete;
  ElementWatch& operator=(const ElementWatch&) = delete;
  virtual ~ElementWatch() = default;
};

struct RunningApplication {
  std::int32_t pid = 0;
  std::optional<std::string> name;       // the name shown to the user (UTF-8)
  std::optional<std::string> bundle_id;  // a stable identifier of the application (UTF-8)
  // Which of the application's windows is in front: another window of the same application (a
  // dialog it opened) has another value, 0 where the platform cannot tell windows apart.
  std::uint64_t window = 0;
};

// Clipboard type names. The marker types tell clipboard managers to neither record nor show an
// item; their data is empty.
namespace clipboard_type {
inline constexpr std::string_view plain_text = "text/plain;charset=utf-8";
inline constexpr std::string_view html = "text/html";
inline constexpr std::string_view rtf = "text/rtf";
inline constexpr std::string_view file_url = "text/uri-list";
inline constexpr std::string_view url = "text/x-moz-url";
inline constexpr std::string_view png = "image/png";
inline constexpr std::string_view jpeg = "image/jpeg";
inline constexpr std::string_view tiff = "image/tiff";
inline constexpr std::string_view bmp = "image/bmp";
inline constexpr std::string_view transient_marker = "org.nspasteboard.TransientType";
inline constexpr std::string_view auto_generated_marker = "org.nspasteboard.AutoGeneratedType";
inline constexpr std::string_view concealed_marker = "org.nspasteboard.ConcealedType";
}  // namespace clipboard_type

struct ClipboardRepresentation {
  std::string type;
  std::vector<std::uint8_t> data;
  bool operator==(const ClipboardRepresentation&) const = default;
};

// One clipboard item: the same content in several representations, in the item's own order.
struct ClipboardItem {
  std::vector<ClipboardRepresentation> representations;
  bool operator==(const ClipboardItem&) const = default;
};

// What the clipboard holds, without the data: the types of each item in order, and whether the
// clipboard reports any type at all (a clipboard can report types without readable items).
struct ClipboardListing {
  std::vector<std::vector<std::string>> item_types;
  bool reports_types = false;
};

// System-wide counts of the user's input events since some fixed point.
struct InputCounters {
  std::uint32_t key_down = 0;
  std::uint32_t left_mouse_down = 0;
  std::uint32_t right_mouse_down = 0;
  bool operator==(const InputCounters&) const = default;
};

// A paste keystroke (key down and key up with the paste modifier), ready to post.
class Keystroke {
 public:
  Keystroke() = default;
  Keystroke(const Keystroke&) = delete;
  Keystroke& operator=(const Keystroke&) = delete;
  virtual ~Keystroke() = default;
  // True when the application takes this keystroke's text from the primary selection: the text
  // must stand there too (Desktop::replace_primary) before it is posted.
  virtual bool pastes_primary() const = 0;
  // Delivers key down, then key up, to the application `pid`; false when it was not posted (the
  // application is not in front, or it is stopped and would take the keystroke only when it runs
  // again, long after the insertion has given up on it).
  virtual bool post_to(std::int32_t pid) = 0;
};

class Desktop {
 public:
  Desktop() = default;
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  virtual ~Desktop() = default;

  // ---- applications ----
  // The application that has the keyboard focus; nothing when there is none.
  virtual std::optional<RunningApplication> frontmost_application() = 0;
  // True while the process `pid` runs an application that has not terminated.
  virtual bool application_is_running(std::int32_t pid) = 0;
  // Asks the application to expose its accessibility tree if it only does so on request.
  virtual AccessStatus enable_accessibility(std::int32_t pid) = 0;
  // The element that has the keyboard focus in `pid`, with `timeout` set on it and on the
  // query itself; wrong_type when the application answers something that is not an element.
  virtual AccessResult<std::shared_ptr<AccessibleElement>> focused_element(
      std::int32_t pid, std::chrono::milliseconds timeout) = 0;
  // Starts notifications for `element` of `pid`: value changes are required (their failure
  // fails the call), destruction is delivered when the platform can. Call on the main thread.
  virtual AccessResult<std::unique_ptr<ElementWatch>> watch_element(
      std::int32_t pid, const std::shared_ptr<AccessibleElement>& element,
      ElementWatchHandler handler) = 0;

  // ---- clipboard ----
  // Changes whenever the clipboard's content is replaced, by anyone.
  virtual std::int64_t clipboard_change_count() = 0;
  virtual ClipboardListing clipboard_listing() = 0;
  // The data of one representation of item `item` (an index of the listing); nothing when it
  // cannot be read.
  virtual std::optional<std::vector<std::uint8_t>> clipboard_data(std::size_t item,
                                                                  std::string_view type) = 0;
  // Clears the clipboard, then writes `items` (none leaves it empty). Answers whether the write
  // succeeded; the clipboard is cleared, and its change count has moved, even when it did not.
  virtual bool replace_clipboard(const std::vector<ClipboardItem>& items) = 0;
  // The number of frames of image data as the platform decodes it; 0 when it cannot be decoded
  // completely.
  virtual int image_frame_count(std::span<const std::uint8_t> data) = 0;

  // ---- keyboard ----
  // The key code that pastes when the current layout cannot be read.
  virtual std::uint16_t default_paste_key_code() = 0;
  // What key `key_code` types with the paste modifier held in the current layout, ignoring dead
  // keys; nothing when there is no layout or the key types nothing.
  virtual std::optional<Text16> key_characters_with_paste_modifier(std::uint16_t key_code) = 0;
  // `handler` runs on the main thread after the user switched keyboard layouts; replaces any
  // earlier handler (an empty function removes it).
  virtual void set_keyboard_layout_handler(std::function<void()> handler) = 0;
  // A paste keystroke for `key_code` into a field of `role`: what that kind of application takes
  // as paste (a terminal, or a window that shows no field, may take other keys than the paste
  // modifier with `key_code`, and may paste from the primary selection: Keystroke::pastes_primary);
  // nullptr when it cannot be made.
  virtual std::unique_ptr<Keystroke> create_paste_keystroke(std::uint16_t key_code,
                                                            ElementRole role) = 0;
  virtual InputCounters input_counters() = 0;
  // A count that moves with every key press that may have typed into or edited the focused window
  // and with every pointer button press (left, middle or right) since some fixed point, whichever
  // device or program delivered it (an on-screen keyboard, a remote desktop), this process's own
  // paste keystrokes included. Presses of modifier keys and keys pressed with Control, Alt or Super
  // (shortcuts, a dictation's own) do not, but a terminal's line edits (Control+W, +U...) do.
  virtual std::uint64_t text_input_count() = 0;
  // How many times the application `pid` has read the content this process serves on the
  // clipboard or the primary selection: a paste into it that took the text moves it. Only reads
  // whose requestor belongs to that application count (its process, or the client that owns its
  // window in front), never another program's, such as a clipboard manager's that reads every
  // new selection; and only requests for the content itself, in a form it is served in (never
  // the list of forms, nor a form that is not served and so gets nothing).
  virtual std::uint64_t clipboard_reads_by(std::int32_t pid) = 0;

  // ---- the primary selection ----
  // The selection that some applications paste from (Keystroke::pastes_primary), as the user's
  // own as the clipboard: the same four calls as the clipboard's above, for that selection.
  virtual std::int64_t primary_change_count() = 0;
  virtual ClipboardListing primary_listing() = 0;
  virtual std::optional<std::vector<std::uint8_t>> primary_data(std::size_t item,
                                                                std::string_view type) = 0;
  virtual bool replace_primary(const std::vector<ClipboardItem>& items) = 0;
};

// Forwards every call to another Desktop; a test derives from it to change single methods (fault
// injection on top of the simulated desktop).
class DesktopWrapper : public Desktop {
 public:
  explicit DesktopWrapper(Desktop& target) : target_(target) {}

  std::optional<RunningApplication> frontmost_application() override {
    return target_.frontmost_application();
  }
  bool application_is_running(std::int32_t pid) override {
    return target_.application_is_running(pid);
  }
  AccessStatus enable_accessibility(std::int32_t pid) override {
    return target_.enable_accessibility(pid);
  }
  AccessResult<std::shared_ptr<AccessibleElement>> focused_element(
      std::int32_t pid, std::chrono::milliseconds timeout) override {
    return target_.focused_element(pid, timeout);
  }
  AccessResult<std::unique_ptr<ElementWatch>> watch_element(
      std::int32_t pid, const std::shared_ptr<AccessibleElement>& element,
      ElementWatchHandler handler) override {
    return target_.watch_element(pid, element, std::move(handler));
  }
  std::int64_t clipboard_change_count() override { return target_.clipboard_change_count(); }
  ClipboardListing clipboard_listing() override { return target_.clipboard_listing(); }
  std::optional<std::vector<std::uint8_t>> clipboard_data(std::size_t item,
                                                          std::string_view type) override {
    return target_.clipboard_data(item, type);
  }
  bool replace_clipboard(const std::vector<ClipboardItem>& items) override {
    return target_.replace_clipboard(items);
  }
  int image_frame_count(std::span<const std::uint8_t> data) override {
    return target_.image_frame_count(data);
  }
  std::uint16_t default_paste_key_code() override { return target_.default_paste_key_code(); }
  std::optional<Text16> key_characters_with_paste_modifier(std::uint16_t key_code) override {
    return target_.key_characters_with_paste_modifier(key_code);
  }
  void set_keyboard_layout_handler(std::function<void()> handler) override {
    target_.set_keyboard_layout_handler(std::move(handler));
  }
  std::unique_ptr<Keystroke> create_paste_keystroke(std::uint16_t key_code,
                                                    ElementRole role) override {
    return target_.create_paste_keystroke(key_code, role);
  }
  InputCounters input_counters() override { return target_.input_counters(); }
  std::uint64_t text_input_count() override { return target_.text_input_count(); }
  std::uint64_t clipboard_reads_by(std::int32_t pid) override {
    return target_.clipboard_reads_by(pid);
  }
  std::int64_t primary_change_count() override { return target_.primary_change_count(); }
  ClipboardListing primary_listing() override { return target_.primary_listing(); }
  std::optional<std::vector<std::uint8_t>> primary_data(std::size_t item,
                                                        std::string_view type) override {
    return target_.primary_data(item, type);
  }
  bool replace_primary(const std::vector<ClipboardItem>& items) override {
    return target_.replace_primary(items);
  }

 private:
  Desktop& target_;
};

}  // namespace corvane::platform
