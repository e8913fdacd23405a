/*
 * Simulates a desktop in memory: applications with text fields, their accessibility answers, two
 * clipboards, a keyboard layout and pasting. One recursive mutex guards the state, so internal
 * helpers and hooks can call back into locking methods. Elements, watches and keystrokes refer to
 * the desktop by pointer and share a flag that its destructor clears. A posted paste key reaches
 * the focused field of the frontmost application, where clipboard text replaces the selection.
 * Text changes pass through set_field_text, which posts the watchers' handlers to the main thread
 * instead of calling them in place.
 */
#include "platform/sim/sim_desktop.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/utf16.hpp"

namespace corvane::platform::sim {

namespace {

// What an application's accessibility waits for when the caller sets no time-out.
constexpr std::chrono::milliseconds kDefaultMessagingTimeout{6000};
// Marks the bytes made by image_data, so that image_frame_count can tell them from other data. The
// frame count is the byte right after it.
constexpr char kImageMagic[] = "SIMIMG";
// Less one for the terminating zero, which is not written into the image data.
constexpr std::size_t kImageMagicSize = sizeof(kImageMagic) - 1;

// Clamps the range to the text, so a range past the end appends and a negative length only
// inserts. Replacing {1, 3} of "hello" with "XY" keeps "h" and "o" and gives "hXYo".
Text16 replace_range(const Text16& text, TextRange range, const Text16& with) {
  auto location = static_cast<std::size_t>(
      std::clamp<std::int64_t>(range.location, 0, static_cast<std::int64_t>(text.size())));
  auto end = static_cast<std::size_t>(
      std::clamp<std::int64_t>(range.location + range.length, static_cast<std::int64_t>(location),
                               static_cast<std::int64_t>(text.size())));
  return text.substr(0, location) + with + text.substr(end);
}

}  // namespace

// ---- elements ----

class SimDesktop::Element final : public AccessibleElement {
 public:
  // Holds the element's id and not its record, so each call looks the record up again and notices
  // that the field was destroyed meanwhile.
  Element(SimDesktop* desktop, std::shared_ptr<bool> alive, ElementId id,
          std::optional<std::chrono::milliseconds> timeout)
      : desktop_(desktop), alive_(std::move(alive)), id_(id), timeout_(timeout) {}

  ElementId id() const { return id_; }
  SimDesktop* desktop() const { return desktop_; }

  // Each query for an element makes a new object, so identity is the desktop and the id, not the
  // address.
  bool same_element(const AccessibleElement& other) const override {
    auto* sim = dynamic_cast<const Element*>(&other);
    return sim && sim->desktop_ == desktop_ && sim->id_ == id_;
  }
  void set_messaging_timeout(std::chrono::milliseconds timeout) override { timeout_ = timeout; }

  AccessResult<ElementRole> role() override {
    return read<ElementRole>([](ElementRecord& r) -> AccessResult<ElementRole> { return r.role; });
  }
  AccessResult<Text16> value() override {
    return read<Text16>([](ElementRecord& r) -> AccessResult<Text16> {
      // An element that is no field has no value, while a field scripted without a text value does
      // not support the question; callers can tell the two apart.
      if (!r.is_field) return unexpected(AccessStatus::no_value);
      if (!r.options.has_text_value) return unexpected(AccessStatus::unsupported);
      return r.text;
    });
  }
  AccessResult<std::int64_t> character_count() override {
    return read<std::int64_t>([](ElementRecord& r) -> AccessResult<std::int64_t> {
      if (!r.is_field || !r.options.has_text_value || !r.options.reports_character_count)
        return unexpected(AccessStatus::unsupported);
      // Counts UTF-16 units, the same unit that ranges and carets use.
      return static_cast<std::int64_t>(r.text.size());
    });
  }
  AccessResult<Text16> string_for_range(TextRange range) override {
    return read<Text16>([range](ElementRecord& r) -> AccessResult<Text16> {
      if (!r.is_field || !r.options.has_text_value || !r.options.reports_character_count)
        return unexpected(AccessStatus::unsupported);
      auto size = static_cast<std::int64_t>(r.text.size());
      // Unlike replace_range, a range outside the text is an error and is not clamped: in a text
      // of 5 units {3, 2} is answered and {3, 3} fails.
      if (range.location < 0 || range.length < 0 || range.location + range.length > size)
        return unexpected(AccessStatus::failure);
      return r.text.substr(static_cast<std::size_t>(range.location),
                           static_cast<std::size_t>(range.length));
    });
  }
  AccessResult<TextRange> selected_text_range() override {
    return read<TextRange>([](ElementRecord& r) -> AccessResult<TextRange> {
      if (!r.is_field || !r.options.has_selection) return unexpected(AccessStatus::unsupported);
      return r.selection;
    });
  }
  AccessResult<Text16> selected_text() override {
    return read<Text16>([](ElementRecord& r) -> AccessResult<Text16> {
      if (!r.is_field || !r.options.has_selection || !r.options.has_text_value)
        return unexpected(AccessStatus::unsupported);
      // The selection is stored as it was given. A length past the end is cut short by substr, but
      // the location must lie within the text.
      return r.text.substr(static_cast<std::size_t>(r.selection.location),
                           static_cast<std::size_t>(r.selection.length));
    });
  }
  AccessResult<Text16> placeholder() override {
    return read<Text16>([](ElementRecord& r) -> AccessResult<Text16> {
      if (!r.is_field || !r.options.placeholder) return unexpected(AccessStatus::no_value);
      return *r.options.placeholder;
    });
  }
  AccessResult<bool> selected_text_settable() override {
    return read<bool>([](ElementRecord& r) -> AccessResult<bool> {
      // An element that is no field answers false here, not an error.
      return r.is_field && r.options.selected_text_settable;
    });
  }
  AccessStatus set_selected_text(const Text16& text) override {
    if (!*alive_) return AccessStatus::failure;
    std::lock_guard<std::recursive_mutex> lock(desktop_->mu_);
    ElementRecord* record = desktop_->field_record(id_);
    if (!record) return AccessStatus::failure;
    // The time-out is checked before anything changes, so a write that times out leaves the field
    // as it was.
    AccessStatus in_time = desktop_->answer_in_time(record->pid, timeout_);
    if (in_time != AccessStatus::success) return in_time;
    AccessStatus status = record->options.direct_write_status;
    // A field can report success and still keep its old text, which lets a test script an
    // application that accepts a direct write and drops it.
    if (status == AccessStatus::success && !record->options.ignores_direct_write) {
      desktop_->set_field_text(
          id_, replace_range(record->text, record->selection, text),
          {record->selection.location + static_cast<std::int64_t>(text.size()), 0});
    }
    return status;
  }
  AccessResult<std::shared_ptr<AccessibleElement>> parent() override {
    return read<std::shared_ptr<AccessibleElement>>(
        [this](ElementRecord& r) -> AccessResult<std::shared_ptr<AccessibleElement>> {
          // Parent 0 stands for the top of the chain. A parent that exists is given this element's
          // time-out.
          if (r.parent == 0) return unexpected(AccessStatus::no_value);
          return desktop_->element_for(r.parent, timeout_);
        });
  }

 private:
  // The common path of the reading methods: it checks that the desktop lives, the element exists
  // and its application answers in time, and only then runs `answer` on the record, with the lock
  // held.
  template <class T, class F>
  AccessResult<T> read(F&& answer) {
    // Comes before the lock, because the mutex is part of the desktop and is gone with it.
    if (!*alive_) return unexpected(AccessStatus::failure);
    std::lock_guard<std::recursive_mutex> lock(desktop_->mu_);
    auto found = desktop_->elements_.find(id_);
    if (found == desktop_->elements_.end() || found->second.destroyed)
      return unexpected(AccessStatus::failure);
    AccessStatus in_time = desktop_->answer_in_time(found->second.pid, timeout_);
    if (in_time != AccessStatus::success) return unexpected(in_time);
    return answer(found->second);
  }

  SimDesktop* desktop_;
  std::shared_ptr<bool> alive_;
  ElementId id_;
  std::optional<std::chrono::milliseconds> timeout_;
};

class SimDesktop::Watch final : public ElementWatch {
 public:
  Watch(SimDesktop* desktop, std::shared_ptr<bool> alive, std::uint64_t id)
      : desktop_(desktop), alive_(std::move(alive)), id_(id) {}
  // Dropping the watch ends it. Notifications already posted look the watch up by id when they
  // run, find nothing and stay silent.
  ~Watch() override {
    if (!*alive_) return;
    std::lock_guard<std::recursive_mutex> lock(desktop_->mu_);
    desktop_->watches_.erase(id_);
  }

 private:
  SimDesktop* desktop_;
  std::shared_ptr<bool> alive_;
  std::uint64_t id_;
};

class SimDesktop::PasteKeystroke final : public Keystroke {
 public:
  PasteKeystroke(SimDesktop* desktop, std::shared_ptr<bool> alive, std::uint16_t key_code)
      : desktop_(desktop), alive_(std::move(alive)), key_code_(key_code) {}
  bool pastes_primary() const override { return false; }
  // True means that the key was posted, not that anything was pasted; deliver_paste decides that
  // and may ignore the key.
  bool post_to(std::int32_t pid) override {
    if (!*alive_) return false;
    desktop_->deliver_paste(pid, key_code_);
    return true;
  }

 private:
  SimDesktop* desktop_;
  std::shared_ptr<bool> alive_;
  std::uint16_t key_code_;
};

// ---- scripting ----

SimDesktop::SimDesktop(VirtualClock& clock, SimMainThread& main)
    : clock_(clock), main_(main), alive_(std::make_shared<bool>(true)) {
  // A US layout: the paste key is 9.
  layout_ = {{0, u"a"}, {1, u"s"}, {8, u"c"}, {9, u"v"}, {16, u"y"}};
}

// Clears the flag shared with the elements, watches, keystrokes and queued callbacks, which may
// outlive the desktop. They check it before they use their pointer to the desktop.
SimDesktop::~SimDesktop() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  *alive_ = false;
}

void SimDesktop::add_application(std::int32_t pid, std::optional<std::string> name,
                                 std::optional<std::string> bundle_id) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Adding a known pid again renames the application and marks it running, but keeps its focus and
  // response time.
  Application& app = applications_[pid];
  app.name = std::move(name);
  app.bundle_id = std::move(bundle_id);
  app.running = true;
}

void SimDesktop::terminate_application(std::int32_t pid) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The record and its fields stay, so a test can still read their text, while accessibility
  // queries to the application now fail.
  applications_[pid].running = false;
  if (frontmost_ == pid) frontmost_.reset();
}

void SimDesktop::set_frontmost(std::optional<std::int32_t> pid) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  frontmost_ = pid;
}

void SimDesktop::set_response_time(std::int32_t pid, std::chrono::milliseconds time) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The time is only compared with the caller's time-out; a slow answer does not move the clock.
  applications_[pid].response_time = time;
}

// Builds a chain of window, container and field, so that walking up through parent() finds a web
// area or a plain group and then the window. The new field takes its application's focus.
SimDesktop::FieldId SimDesktop::add_field(std::int32_t pid, Text16 text, TextRange selection,
                                          FieldOptions options) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  ElementId window = next_element_++;
  elements_[window].pid = pid;
  ElementId container = next_element_++;
  ElementRecord& group = elements_[container];
  group.pid = pid;
  group.role = options.in_web_area ? ElementRole::web_area : ElementRole::other;
  group.parent = window;
  ElementId field = next_element_++;
  ElementRecord& record = elements_[field];
  record.pid = pid;
  record.role = options.secure ? ElementRole::secure_text_field : options.role;
  record.parent = container;
  record.is_field = true;
  record.text = std::move(text);
  record.selection = selection;
  // Moved last, since the roles above are still read from `options`.
  record.options = std::move(options);
  applications_[pid].focused = field;
  return field;
}

void SimDesktop::focus_nothing(std::int32_t pid) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  applications_[pid].focused = 0;
}

void SimDesktop::destroy_field(FieldId field) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  ElementRecord* record = field_record(field);
  if (!record) return;
  record->destroyed = true;
  // Clears the focus before the watchers are told, so a handler that asks for the focused element
  // does not get the destroyed one.
  for (auto& [pid, app] : applications_) {
    if (app.focused == field) app.focused = 0;
  }
  notify(field, /*destroyed=*/true);
}

void SimDesktop::user_types(FieldId field, const Text16& text) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  ElementRecord* record = field_record(field);
  if (!record) return;
  // One key press per UTF-16 unit: typing "abc" adds 3 to both counters, yet the text changes once
  // and each watch is notified once.
  counters_.key_down += static_cast<std::uint32_t>(text.size());
  text_input_ += text.size();
  set_field_text(field, replace_range(record->text, record->selection, text),
                 {record->selection.location + static_cast<std::int64_t>(text.size()), 0});
}

void SimDesktop::user_edits(FieldId field, Text16 text, std::int64_t caret) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!field_record(field)) return;
  // The whole edit counts as one key press, however much of the text it changes.
  counters_.key_down += 1;
  text_input_ += 1;
  set_field_text(field, std::move(text), {caret, 0});
}

void SimDesktop::user_clicks() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // A click counts as input but moves neither the focus nor the caret.
  counters_.left_mouse_down += 1;
  text_input_ += 1;
}

void SimDesktop::user_copies(std::vector<ClipboardItem> items) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  ++change_count_;
  clipboard_ = std::move(items);
}

void SimDesktop::fail_clipboard_writes(int count) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Counts down in replace_clipboard. With 2, the next two writes fail and the third succeeds;
  // user_copies and the primary clipboard are not affected.
  failing_writes_ = count;
}

void SimDesktop::make_clipboard_type_unreadable(std::string type) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  unreadable_types_.insert(std::move(type));
}

void SimDesktop::report_types_without_items(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  types_without_items_ = on;
}

void SimDesktop::on_clipboard_read(std::function<void()> hook) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  read_hook_ = std::move(hook);
}

void SimDesktop::switch_keyboard_layout(std::map<std::uint16_t, Text16> keys) {
  std::function<void()> handler;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    layout_ = std::move(keys);
    handler = layout_handler_;
  }
  // Posted after the lock is released, from a copy taken together with the change of layout.
  if (handler) main_.post(handler);
}

void SimDesktop::fail_keystroke_creation(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  fail_keystrokes_ = on;
}

void SimDesktop::fail_watches(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  fail_watches_ = on;
}

Text16 SimDesktop::field_text(FieldId field) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Reads the record directly, so the last text of a destroyed field can still be checked. An
  // unknown id throws std::out_of_range.
  return elements_.at(field).text;
}

std::vector<ClipboardItem> SimDesktop::clipboard() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return clipboard_;
}

std::optional<std::string> SimDesktop::clipboard_text() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Looks only at the first item, as a paste does.
  if (clipboard_.empty()) return std::nullopt;
  for (const auto& rep : clipboard_.front().representations) {
    if (rep.type == clipboard_type::plain_text)
      return std::string(rep.data.begin(), rep.data.end());
  }
  return std::nullopt;
}

std::vector<std::pair<std::int32_t, std::uint16_t>> SimDesktop::posted_keystrokes() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return posted_;
}

std::size_t SimDesktop::active_watches() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return watches_.size();
}

// `size` is a minimum. The marker and the count take 7 bytes, so a size of 3 still gives 7 bytes
// and a size of 100 pads with zeros up to 100. The count is a single byte, so `frames` has to be
// within 0 to 255.
std::vector<std::uint8_t> SimDesktop::image_data(int frames, std::size_t size) {
  std::vector<std::uint8_t> data(kImageMagic, kImageMagic + kImageMagicSize);
  data.push_back(static_cast<std::uint8_t>(frames));
  if (data.size() < size) data.resize(size, 0);
  return data;
}

ClipboardItem SimDesktop::text_item(const std::string& text) {
  return ClipboardItem{
      {ClipboardRepresentation{std::string(clipboard_type::plain_text),
                               std::vector<std::uint8_t>(text.begin(), text.end())}}};
}

// ---- internals (mu_ held) ----

AccessStatus SimDesktop::answer_in_time(std::int32_t pid,
                                        std::optional<std::chrono::milliseconds> timeout) {
  auto app = applications_.find(pid);
  if (app == applications_.end() || !app->second.running) return AccessStatus::failure;
  // An answer that takes exactly the time-out is still in time: without a time-out set, 6000 ms
  // succeeds and 6001 ms times out.
  if (app->second.response_time > timeout.value_or(kDefaultMessagingTimeout)) {
    return AccessStatus::timed_out;
  }
  return AccessStatus::success;
}

// Gives null for an id that is unknown, destroyed or not a field, so callers need just one check
// before they touch the text.
SimDesktop::ElementRecord* SimDesktop::field_record(ElementId id) {
  auto found = elements_.find(id);
  if (found == elements_.end() || found->second.destroyed || !found->second.is_field)
    return nullptr;
  return &found->second;
}

// Notifies the watchers even when the new text equals the old one.
void SimDesktop::set_field_text(ElementId id, Text16 text, TextRange selection) {
  ElementRecord* record = field_record(id);
  if (!record) return;
  record->text = std::move(text);
  record->selection = selection;
  notify(id, /*destroyed=*/false);
}

void SimDesktop::notify(ElementId id, bool destroyed) {
  for (const auto& [watch_id, watch] : watches_) {
    if (watch.field != id) continue;
    std::weak_ptr<bool> alive = alive_;
    // The task carries the watch's id and not its handler, because the watch may be dropped before
    // the main thread gets to it. The weak flag covers the desktop itself being gone by then.
    main_.post([this, alive, watch_id = watch_id, destroyed] {
      auto still = alive.lock();
      if (!still || !*still) return;
      std::function<void()> handler;
      {
        std::lock_guard<std::recursive_mutex> lock(mu_);
        auto found = watches_.find(watch_id);
        if (found == watches_.end()) return;
        handler = destroyed ? found->second.handler.destroyed : found->second.handler.value_changed;
      }
      // Runs on a copy and outside the lock, so a handler may drop its own watch and does not hold
      // up other threads.
      if (handler) handler();
    });
  }
}

std::uint16_t SimDesktop::layout_paste_key() {
  if (layout_.empty()) return default_paste_key_code();
  // The map is ordered by key code, so the lowest code wins if several keys give a "v". A layout
  // without one falls back to the default key.
  for (const auto& [code, characters] : layout_) {
    if (characters == u"v" || characters == u"V") return code;
  }
  return default_paste_key_code();
}

void SimDesktop::deliver_paste(std::int32_t pid, std::uint16_t key_code) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Recorded before any check, so posted_keystrokes also lists keys that the application ignored.
  posted_.emplace_back(pid, key_code);
  auto app = applications_.find(pid);
  if (app == applications_.end() || !app->second.running || frontmost_ != pid) return;
  ElementRecord* record = field_record(app->second.focused);
  if (!record || record->options.paste != PasteResponse::accept) return;
  // The code must fit the layout at the time of posting: once "v" has moved to key 47, a keystroke
  // made earlier with 9 pastes nothing.
  if (key_code != layout_paste_key()) return;
  ElementId id = app->second.focused;
  if (record->options.paste_delay.count() == 0) {
    land_paste(id);
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  // The target field is fixed when the key is posted, but the clipboard is read when the alarm
  // fires. If the clipboard is replaced within the delay, the new content lands.
  clock_.add_alarm(clock_.now() + record->options.paste_delay, [this, alive, id] {
    auto still = alive.lock();
    if (!still || !*still) return;
    std::lock_guard<std::recursive_mutex> later(mu_);
    land_paste(id);
  });
}

void SimDesktop::land_paste(ElementId id) {
  ElementRecord* record = field_record(id);
  if (!record || clipboard_.empty()) return;
  std::optional<Text16> pasted;
  for (const auto& rep : clipboard_.front().representations) {
    if (rep.type == clipboard_type::plain_text) {
      pasted = utf16_from_utf8(
          std::string_view(reinterpret_cast<const char*>(rep.data.data()), rep.data.size()));
    }
  }
  if (!pasted) return;
  // Counted only when there was text to paste, and for the application that owns the field.
  ++clipboard_reads_[record->pid];
  if (record->options.rewrites_spaces)
    std::replace(pasted->begin(), pasted->end(), u' ', u'\u00A0');
  Text16 text = replace_range(record->text, record->selection, *pasted);
  TextRange caret{record->selection.location + static_cast<std::int64_t>(pasted->size()), 0};
  // The newline goes in after the caret was worked out. Pasting "a b" into an empty field gives 4
  // units, with a no-break space in the middle and a newline at the end, and the caret stays at 3,
  // before the newline.
  if (record->options.rewrites_spaces && (text.empty() || text.back() != u'\n')) text += u'\n';
  set_field_text(id, std::move(text), caret);
}

std::shared_ptr<AccessibleElement> SimDesktop::element_for(
    ElementId id, std::optional<std::chrono::milliseconds> timeout) {
  return std::make_shared<Element>(this, alive_, id, timeout);
}

// ---- Desktop ----

std::optional<RunningApplication> SimDesktop::frontmost_application() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!frontmost_) return std::nullopt;
  auto app = applications_.find(*frontmost_);
  // A frontmost pid that was never added reads as no application.
  if (app == applications_.end()) return std::nullopt;
  return RunningApplication{*frontmost_, app->second.name, app->second.bundle_id};
}

bool SimDesktop::application_is_running(std::int32_t pid) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  auto app = applications_.find(pid);
  return app != applications_.end() && app->second.running;
}

AccessStatus SimDesktop::enable_accessibility(std::int32_t pid) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Only asks whether the application would answer; nothing is switched on, and a slow or stopped
  // application gives the same status as any query.
  return answer_in_time(pid, kDefaultMessagingTimeout);
}

AccessResult<std::shared_ptr<AccessibleElement>> SimDesktop::focused_element(
    std::int32_t pid, std::chrono::milliseconds timeout) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  AccessStatus in_time = answer_in_time(pid, timeout);
  if (in_time != AccessStatus::success) return unexpected(in_time);
  // The check above has already turned away unknown pids, so this lookup does not create an
  // application.
  ElementId focused = applications_[pid].focused;
  if (focused == 0) return unexpected(AccessStatus::no_value);
  // The time-out of this query becomes the element's own, until set_messaging_timeout replaces it.
  return element_for(focused, timeout);
}

AccessResult<std::unique_ptr<ElementWatch>> SimDesktop::watch_element(
    std::int32_t pid, const std::shared_ptr<AccessibleElement>& element,
    ElementWatchHandler handler) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  auto* sim = dynamic_cast<Element*>(element.get());
  // An element of another desktop is refused, since its id would mean a different record here.
  if (!sim || sim->desktop() != this || fail_watches_) return unexpected(AccessStatus::failure);
  ElementRecord* record = field_record(sim->id());
  if (!record || record->pid != pid || !record->options.watchable)
    return unexpected(AccessStatus::failure);
  // The handler stays in the desktop's map under this id; the returned object holds only the id
  // and removes the entry when destroyed.
  std::uint64_t id = next_watch_++;
  watches_[id] = WatchRecord{sim->id(), std::move(handler)};
  return std::unique_ptr<ElementWatch>(std::make_unique<Watch>(this, alive_, id));
}

std::int64_t SimDesktop::clipboard_change_count() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return change_count_;
}

namespace {

ClipboardListing listing_of(const std::vector<ClipboardItem>& items) {
  ClipboardListing listing;
  for (const auto& item : items) {
    std::vector<std::string> types;
    for (const auto& rep : item.representations) types.push_back(rep.type);
    listing.item_types.push_back(std::move(types));
  }
  // An empty clipboard reports no types, unlike the scripted case in clipboard_listing, which
  // reports types but lists no items.
  listing.reports_types = !items.empty();
  return listing;
}

std::optional<std::vector<std::uint8_t>> data_of(const std::vector<ClipboardItem>& items,
                                                 std::size_t item, std::string_view type) {
  if (item >= items.size()) return std::nullopt;
  for (const auto& rep : items[item].representations) {
    if (rep.type == type) return rep.data;
  }
  return std::nullopt;
}

}  // namespace

ClipboardListing SimDesktop::clipboard_listing() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (types_without_items_) {
    ClipboardListing listing;
    listing.reports_types = true;
    return listing;
  }
  return listing_of(clipboard_);
}

std::optional<std::vector<std::uint8_t>> SimDesktop::clipboard_data(std::size_t item,
                                                                    std::string_view type) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Runs before the lookup and even for unreadable types. The recursive lock lets the hook change
  // the clipboard on this thread, and the read then sees the new content.
  if (read_hook_) read_hook_();
  if (unreadable_types_.contains(type)) return std::nullopt;
  return data_of(clipboard_, item, type);
}

bool SimDesktop::replace_clipboard(const std::vector<ClipboardItem>& items) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // A failed write also raises the count and leaves the clipboard empty, so the old content is
  // lost and observers see a change.
  ++change_count_;
  clipboard_.clear();
  if (failing_writes_ > 0) {
    --failing_writes_;
    return false;
  }
  clipboard_ = items;
  return true;
}

int SimDesktop::image_frame_count(std::span<const std::uint8_t> data) {
  // Data of 6 bytes or fewer has no count byte after the marker and is no image.
  if (data.size() <= kImageMagicSize || std::memcmp(data.data(), kImageMagic, kImageMagicSize) != 0)
    return 0;
  return data[kImageMagicSize];
}

// Stays 9 whatever layout is set; layout_paste_key gives the key that pastes in the current one.
std::uint16_t SimDesktop::default_paste_key_code() { return 9; }

std::optional<Text16> SimDesktop::key_characters_with_paste_modifier(std::uint16_t key_code) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  auto found = layout_.find(key_code);
  if (found == layout_.end()) return std::nullopt;
  return found->second;
}

void SimDesktop::set_keyboard_layout_handler(std::function<void()> handler) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  layout_handler_ = std::move(handler);
}

std::unique_ptr<Keystroke> SimDesktop::create_paste_keystroke(std::uint16_t key_code, ElementRole) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (fail_keystrokes_) return nullptr;
  // Nothing is delivered yet, and the code is not compared with the layout until the keystroke is
  // posted.
  return std::make_unique<PasteKeystroke>(this, alive_, key_code);
}

InputCounters SimDesktop::input_counters() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return counters_;
}

std::uint64_t SimDesktop::clipboard_reads_by(std::int32_t pid) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Only pastes that land are counted; reads through clipboard_data are not.
  auto found = clipboard_reads_.find(pid);
  return found == clipboard_reads_.end() ? 0 : found->second;
}

std::int64_t SimDesktop::primary_change_count() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return primary_change_count_;
}

ClipboardListing SimDesktop::primary_listing() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return listing_of(primary_);
}

std::optional<std::vector<std::uint8_t>> SimDesktop::primary_data(std::size_t item,
                                                                  std::string_view type) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return data_of(primary_, item, type);
}

bool SimDesktop::replace_primary(const std::vector<ClipboardItem>& items) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The primary clipboard has its own count and content, so writing it leaves
  // clipboard_change_count as it was.
  ++primary_change_count_;
  primary_ = items;
  return true;
}

std::uint64_t SimDesktop::text_input_count() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Covers typing, edits and clicks by the user; pastes and direct writes change a field without
  // raising it.
  return text_input_;
}

}  // namespace corvane::platform::sim
