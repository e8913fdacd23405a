/*
 * Simulates a desktop shell in memory: one thread runs queued tasks in order, while windows,
 * menus, trays and emitted events are kept as records a test can read. Simulated user actions such
 * as clicks and close requests are posted to that queue, and the main thread passes them to the
 * handlers held by dispatch_. Shared state sits behind mutex_, which is released before a task or
 * handler runs, since either may call back into the shell. changed_ is signalled when a task is
 * queued or done, when the loop ends and when run has its result; waiters recheck their own
 * condition.
 */
#include "platform/sim/sim_shell.hpp"

#include <algorithm>
#include <utility>

#include "base/json_writer.hpp"
#include "platform/accelerator.hpp"
#include "platform/png_header.hpp"
#include "platform/shell_commands.hpp"

namespace corvane::platform::sim {
namespace {

// Shared by the calls that refuse work once ended_ is set, so that they fail with the same text.
constexpr std::string_view kLoopEnded = "the event loop has ended";

ShellError no_window(std::string_view label) {
  return ShellError{"no window labelled " + std::string(label)};
}

}  // namespace

// Returns a copy and leaves the answer in place, so a later wait gets it again at once. On a
// timeout answer_ is still empty, and that empty value is what the caller receives.
std::optional<SimAnswer> SimCall::wait(std::chrono::milliseconds timeout) {
  MutexLock lock(mutex_);
  lock.wait_for(given_, timeout, [this]() REQUIRES(mutex_) { return answer_.has_value(); });
  return answer_;
}

void SimCall::deliver(SimAnswer answer) {
  {
    MutexLock lock(mutex_);
    answer_ = std::move(answer);
  }
  // Notified after the lock is released, so a woken waiter does not block at once on mutex_.
  given_.notify_all();
}

SimShell::SimShell(SimShellOptions options)
    : options_(std::move(options)), main_id_(std::this_thread::get_id()) {}

// A loop that is still running is ended as an immediate exit with code 0, without asking the exit
// handlers. An ending that was already recorded is kept. The join comes after the lock is released
// because the loop needs mutex_ to see ended_ and leave.
SimShell::~SimShell() {
  {
    MutexLock lock(mutex_);
    if (running_ && !ended_) {
      ended_ = true;
      ending_ = SimEnding{SimEnding::Kind::exited_now, 0};
    }
  }
  changed_.notify_all();
  // Not joinable when start was not used and run was called directly on a caller's thread.
  if (thread_.joinable()) thread_.join();
}

// Runs setup first, then the queued tasks one at a time in posting order until ended_ is set. The
// calling thread becomes the main thread. Returns the code of the recorded ending.
int SimShell::run(RunHooks hooks) {
  {
    MutexLock lock(mutex_);
    main_id_ = std::this_thread::get_id();
    running_ = true;
  }
  dispatch_.set_hooks(std::move(hooks));
  if (!dispatch_.run_setup()) {
    // The loop below then stops at its first check, so after a failed setup none of the queued
    // tasks run.
    end_loop(SimEnding{SimEnding::Kind::exited, kSetupFailedStatus}, false);
  }
  MutexLock lock(mutex_);
  while (true) {
    lock.wait(changed_, [this]() REQUIRES(mutex_) { return ended_ || !tasks_.empty(); });
    // Checked before the queue: once the loop has ended, tasks still waiting are dropped, not run.
    if (ended_) break;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // The task runs without the lock because tasks take mutex_ themselves, for example to change a
    // window record.
    lock.unlock();
    task();
    // Destroys what the task captured while the lock is still free, as a captured object's
    // destructor may call into the shell.
    task = nullptr;
    lock.lock();
    changed_.notify_all();
  }
  // Moved out under the lock but destroyed after it is released, for the same reason as a finished
  // task. The clear gives the moved-from queue a known state.
  std::deque<std::function<void()>> dropped = std::move(tasks_);
  tasks_.clear();
  int code = ending_ ? ending_->code : 0;
  // Setting this is what lets wait_for_run answer; ended_ alone does not.
  run_result_ = code;
  lock.unlock();
  dropped.clear();
  changed_.notify_all();
  return code;
}

// Before start or run is called, the thread that constructed the shell counts as the main thread,
// so it can already create windows.
bool SimShell::is_main_thread() {
  MutexLock lock(mutex_);
  return std::this_thread::get_id() == main_id_;
}

// Tasks posted before run begins stay queued until setup is done. True means queued, not run: if
// the loop ends first, the task is dropped.
bool SimShell::post(std::function<void()> task) {
  {
    MutexLock lock(mutex_);
    if (ended_) return false;
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
  return true;
}

// The first ending wins; later calls change nothing. The code is kept even when the kind is
// changed to a restart.
void SimShell::end_loop(SimEnding ending, bool exit_event) {
  {
    MutexLock lock(mutex_);
    if (ended_) return;
  }
  // Called without the lock, so the exit handler may use the shell, and may even end the loop
  // itself with restart_now. That is why ended_ is checked again below.
  if (exit_event) dispatch_.exit();
  {
    MutexLock lock(mutex_);
    if (ended_) return;
    // Read after the exit handler ran, so a restart asked for or cancelled in that handler still
    // counts. Immediate exits and restarts are left as they are.
    if (ending.kind == SimEnding::Kind::exited && restart_after_exit_) {
      ending.kind = SimEnding::Kind::restarted_after_exit;
    }
    ended_ = true;
    ending_ = ending;
  }
  changed_.notify_all();
}

// The handler decides whether the exit proceeds. An exit without a code, as after the last window
// has gone, ends the loop with 0.
void SimShell::exit_requested_on_main(std::optional<int> code) {
  if (dispatch_.exit_requested(code))
    end_loop(SimEnding{SimEnding::Kind::exited, code.value_or(0)}, true);
}

// Posted even when called on the main thread, so the caller returns before the handler is asked.
bool SimShell::request_exit(int code) {
  return post([this, code] { exit_requested_on_main(code); });
}

void SimShell::restart_after_exit() {
  MutexLock lock(mutex_);
  restart_after_exit_ = true;
}

void SimShell::cancel_restart_after_exit() {
  MutexLock lock(mutex_);
  restart_after_exit_ = false;
}

void SimShell::restart_now() { end_loop(SimEnding{SimEnding::Kind::restarted_now, 0}, false); }

void SimShell::exit_now(int code) { end_loop(SimEnding{SimEnding::Kind::exited_now, code}, false); }

// Returns as soon as the ending is recorded, which can be before run itself has returned.
void SimShell::wait_for_process_end() {
  MutexLock lock(mutex_);
  lock.wait(changed_, [this]() REQUIRES(mutex_) { return ended_; });
}

void SimShell::set_command_handler(CommandHandler handler) {
  dispatch_.set_command_handler(std::move(handler));
}

void SimShell::add_menu_event_handler(std::function<void(std::string_view)> handler) {
  dispatch_.add_menu_event_handler(std::move(handler));
}

void SimShell::set_second_instance_handler(
    std::function<void(std::vector<std::string>, std::string)> handler) {
  dispatch_.set_second_instance_handler(std::move(handler));
}

ShellResult<std::filesystem::path> SimShell::app_data_dir() { return options_.data_dir; }

ShellResult<std::filesystem::path> SimShell::resource_dir() { return options_.resource_dir; }

// Takes mutex_ through is_main_thread, so callers check this before they take the lock themselves.
ShellResult<> SimShell::require_main(std::string_view what) {
  if (is_main_thread()) return {};
  return unexpected(ShellError{std::string(what) + " must be called on the main thread"});
}

ShellResult<> SimShell::create_window(const WindowOptions& options) {
  if (auto main = require_main("create_window"); !main) return main;
  MutexLock lock(mutex_);
  if (windows_.contains(options.label)) {
    return unexpected(ShellError{"a window labelled " + options.label + " already exists"});
  }
  SimWindow window;
  window.options = options;
  window.visible = options.visible;
  // A new window starts at the origin without focus. The minimum size is not applied here, but in
  // set_window_size.
  window.frame = ScreenRect{0, 0, options.width, options.height};
  windows_.emplace(options.label, std::move(window));
  return {};
}

ShellResult<> SimShell::set_window_event_handler(std::string_view label,
                                                 std::function<void(WindowEvent&)> handler) {
  if (auto main = require_main("set_window_event_handler"); !main) return main;
  if (!has_window(label)) return unexpected(no_window(label));
  dispatch_.set_window_event_handler(label, std::move(handler));
  return {};
}

bool SimShell::has_window(std::string_view label) {
  MutexLock lock(mutex_);
  return windows_.contains(label);
}

ShellResult<bool> SimShell::window_focused(std::string_view label) {
  if (auto main = require_main("window_focused"); !main) return unexpected(main.error());
  MutexLock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return unexpected(no_window(label));
  return it->second.focused;
}

// On the main thread the task runs before this returns; from another thread success means that it
// was queued. The label is checked now, but the window may be gone by the time a posted task runs,
// so tasks look it up again.
ShellResult<> SimShell::on_main_or_post(std::string_view label, std::function<void()> task) {
  if (!has_window(label)) return unexpected(no_window(label));
  if (is_main_thread()) {
    task();
    return {};
  }
  if (!post(std::move(task))) return unexpected(ShellError{std::string(kLoopEnded)});
  return {};
}

ShellResult<> SimShell::show_window(std::string_view label) {
  return on_main_or_post(label, [this, label = std::string(label)] {
    MutexLock lock(mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) {
      it->second.visible = true;
      it->second.minimized = false;
    }
  });
}

// Hiding takes the focus away and gives it to no other window. The unfocused event is sent only if
// the window had the focus, and after the lock is released.
ShellResult<> SimShell::hide_window(std::string_view label) {
  return on_main_or_post(label, [this, label = std::string(label)] {
    bool was_focused = false;
    {
      MutexLock lock(mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) return;
      it->second.visible = false;
      was_focused = std::exchange(it->second.focused, false);
    }
    if (was_focused) window_event_on_main(label, WindowEvent::Kind::unfocused);
  });
}

ShellResult<> SimShell::focus_window(std::string_view label) {
  return on_main_or_post(label, [this, label = std::string(label)] { set_focus_on_main(label); });
}

// Keeps at most one window focused. With "a" focused, focusing "b" updates both records under one
// lock, then sends unfocused to "a" and focused to "b", so the handler of "a" already sees "b" as
// focused. A window that has the focus gets no second event.
void SimShell::set_focus_on_main(std::string_view label) {
  std::optional<std::string> previous;
  {
    MutexLock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end() || it->second.focused) return;
    SimWindow& window = it->second;
    // As on the desktop: a window that cannot take focus is shown and leaves the focus alone.
    if (!window.options.focusable || (window.panel && !window.panel->takes_focus)) {
      window.visible = true;
      window.minimized = false;
      return;
    }
    for (auto& [other_label, other] : windows_) {
      if (other.focused) {
        other.focused = false;
        // Copied, because the label is used after the lock is released and the handlers may
        // destroy windows.
        previous = other_label;
      }
    }
    it->second.focused = true;
    it->second.visible = true;
    it->second.minimized = false;
  }
  if (previous) window_event_on_main(*previous, WindowEvent::Kind::unfocused);
  window_event_on_main(label, WindowEvent::Kind::focused);
}

// Reports the event to the handlers first. What they answer matters for close_requested alone:
// unless prevented, the window is destroyed right after.
void SimShell::window_event_on_main(std::string_view label, WindowEvent::Kind kind) {
  WindowEvent event;
  event.label = std::string(label);
  event.kind = kind;
  bool prevented = dispatch_.window_event(event);
  if (kind == WindowEvent::Kind::close_requested && !prevented) destroy_window_on_main(label);
}

// The record goes first, so has_window is already false in the destroyed handler. The handlers are
// forgotten after that event, or it would not reach them. The label must not point into the record
// being erased.
void SimShell::destroy_window_on_main(std::string_view label) {
  bool last = false;
  {
    MutexLock lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    windows_.erase(it);
    last = windows_.empty();
  }
  window_event_on_main(label, WindowEvent::Kind::destroyed);
  dispatch_.forget_window(label);
  // As on the desktop: when the last window goes, the application is asked to exit.
  if (last) exit_requested_on_main(std::nullopt);
}

// Usable from any thread, unlike window_focused. It gives the visible flag alone, so a minimized
// window can still count as visible.
ShellResult<bool> SimShell::window_visible(std::string_view label) {
  MutexLock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return unexpected(no_window(label));
  return it->second.visible;
}

// The change runs while mutex_ is held, so it must stay with the record it is given and not call
// back into the shell. Getters that need the main thread use it too, copying a value out.
ShellResult<> SimShell::change_window(std::string_view what, std::string_view label,
                                      const std::function<void(SimWindow&)>& change) {
  if (auto main = require_main(what); !main) return main;
  MutexLock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return unexpected(no_window(label));
  change(it->second);
  return {};
}

ShellResult<> SimShell::set_window_position(std::string_view label, ScreenPoint position) {
  return change_window("set_window_position", label, [position](SimWindow& window) {
    window.frame.x = position.x;
    window.frame.y = position.y;
  });
}

ShellResult<> SimShell::set_window_size(std::string_view label, int width, int height) {
  return change_window("set_window_size", label, [width, height](SimWindow& window) {
    // Raised to the window's minimum, width and height separately: with a minimum of 400 x 300,
    // asking for 200 x 500 gives 400 x 500. The position stays.
    window.frame.width = std::max(width, window.options.min_width);
    window.frame.height = std::max(height, window.options.min_height);
  });
}

ShellResult<ScreenRect> SimShell::window_frame(std::string_view label) {
  ScreenRect frame;
  auto read =
      change_window("window_frame", label, [&frame](SimWindow& window) { frame = window.frame; });
  if (!read) return unexpected(read.error());
  return frame;
}

// Sets the flag alone; the frame keeps its size, so unmaximizing has nothing to restore.
ShellResult<> SimShell::maximize_window(std::string_view label) {
  return change_window("maximize_window", label,
                       [](SimWindow& window) { window.maximized = true; });
}

ShellResult<> SimShell::unmaximize_window(std::string_view label) {
  return change_window("unmaximize_window", label,
                       [](SimWindow& window) { window.maximized = false; });
}

ShellResult<bool> SimShell::window_maximized(std::string_view label) {
  bool maximized = false;
  auto read = change_window("window_maximized", label,
                            [&maximized](SimWindow& window) { maximized = window.maximized; });
  if (!read) return unexpected(read.error());
  return maximized;
}

ShellResult<> SimShell::minimize_window(std::string_view label) {
  return change_window("minimize_window", label,
                       [](SimWindow& window) { window.minimized = true; });
}

ShellResult<> SimShell::set_window_level(std::string_view label, WindowLevel level) {
  return change_window("set_window_level", label,
                       [level](SimWindow& window) { window.level = level; });
}

// Replaces a level set earlier; a later set_window_level can change it again. The style's
// takes_focus decides whether focus_window may focus this window.
ShellResult<> SimShell::make_panel(std::string_view label, PanelStyle style) {
  return change_window("make_panel", label, [style](SimWindow& window) {
    window.panel = style;
    window.level = WindowLevel::floating;
  });
}

ShellResult<> SimShell::start_dragging(std::string_view label) {
  return change_window("start_dragging", label, [](SimWindow& window) { ++window.drags; });
}

ShellResult<> SimShell::add_window_buttons(std::string_view label) {
  return change_window("add_window_buttons", label,
                       [](SimWindow& window) { window.window_buttons = true; });
}

ShellResult<std::vector<Monitor>> SimShell::monitors() {
  if (auto main = require_main("monitors"); !main) return unexpected(main.error());
  MutexLock lock(mutex_);
  return monitors_;
}

ShellResult<ScreenPoint> SimShell::cursor_position() {
  if (auto main = require_main("cursor_position"); !main) return unexpected(main.error());
  MutexLock lock(mutex_);
  return cursor_;
}

// The pointer is an identity, not a real native handle. std::map keeps its elements in place while
// others are added or removed.
ShellResult<void*> SimShell::native_window(std::string_view label) {
  if (auto main = require_main("native_window"); !main) return unexpected(main.error());
  MutexLock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return unexpected(no_window(label));
  // The record's address: stable for the window's life, distinct per window.
  return static_cast<void*>(&it->second);
}

ShellResult<> SimShell::set_activation_policy(ActivationPolicy policy) {
  MutexLock lock(mutex_);
  if (ended_) return unexpected(ShellError{std::string(kLoopEnded)});
  policy_ = policy;
  // Repeated requests for the same policy are each recorded; the initial policy is not in the
  // list.
  policy_requests_.push_back(policy);
  return {};
}

ActivationPolicy SimShell::activation_policy() {
  MutexLock lock(mutex_);
  return policy_;
}

// Reaches the windows that exist now; one created later does not get the event. With no windows it
// succeeds and records nothing.
ShellResult<> SimShell::emit_to_all(std::string_view event, std::string_view payload_json) {
  MutexLock lock(mutex_);
  if (ended_) return unexpected(ShellError{std::string(kLoopEnded)});
  for (auto& [label, window] : windows_) {
    window.events.push_back(SimEmitted{std::string(event), std::string(payload_json)});
  }
  return {};
}

ShellResult<> SimShell::emit_to(std::string_view label, std::string_view event,
                                std::string_view payload_json) {
  MutexLock lock(mutex_);
  if (ended_) return unexpected(ShellError{std::string(kLoopEnded)});
  auto it = windows_.find(label);
  if (it == windows_.end()) return unexpected(no_window(label));
  it->second.events.push_back(SimEmitted{std::string(event), std::string(payload_json)});
  return {};
}

Menu SimShell::default_menu_bar() { return standard_menu_bar("Corvane"); }

ShellResult<> SimShell::set_app_menu(Menu menu) {
  if (auto main = require_main("set_app_menu"); !main) return main;
  // Checked before anything is stored, so a refused menu leaves the previous one installed.
  if (auto checked = check_menu_accelerators(menu.items); !checked) return checked;
  MutexLock lock(mutex_);
  app_menu_ = std::move(menu);
  return {};
}

ShellResult<> SimShell::create_tray(const TrayOptions& options) {
  if (auto main = require_main("create_tray"); !main) return main;
  if (auto checked = check_menu_accelerators(options.menu.items); !checked) return checked;
  if (!read_png_header(options.icon_png)) {
    return unexpected(ShellError{"the tray icon is not a PNG image"});
  }
  MutexLock lock(mutex_);
  // Ids must be unique among the trays; a duplicate is refused and the existing tray stays
  // unchanged.
  for (const TrayOptions& tray : trays_) {
    if (tray.id == options.id) {
      return unexpected(ShellError{"a tray icon with id " + options.id + " already exists"});
    }
  }
  trays_.push_back(options);
  return {};
}

bool SimShell::tray_hosted() {
  MutexLock lock(mutex_);
  return tray_hosted_;
}

void SimShell::set_tray_hosted(bool hosted) {
  MutexLock lock(mutex_);
  tray_hosted_ = hosted;
}

// The lock is held until thread_ is assigned, and the new thread waits for it at the start of run.
// Setting running_ here lets the destructor end a loop that was started but has not reached run
// yet.
void SimShell::start(RunHooks hooks) {
  MutexLock lock(mutex_);
  running_ = true;
  main_id_ = std::thread::id();  // nobody is the main thread until run begins
  thread_ = std::thread([this, hooks = std::move(hooks)]() mutable { run(std::move(hooks)); });
}

std::optional<int> SimShell::wait_for_run(std::chrono::milliseconds timeout) {
  MutexLock lock(mutex_);
  lock.wait_for(changed_, timeout, [this]() REQUIRES(mutex_) { return run_result_.has_value(); });
  return run_result_;
}

bool SimShell::on_main(const std::function<void()>& task) {
  // Shared with the posted task, which can outlive this call when the loop ends early.
  auto done = std::make_shared<SimCall>();
  if (!post([task, done] {
        task();
        done->deliver(SimAnswer{true, {}});
      })) {
    return false;
  }
  while (true) {
    // Waits in short steps because a task dropped at the end of the loop delivers nothing; between
    // steps ended_ tells whether to give up.
    if (done->wait(std::chrono::milliseconds(20))) return true;
    MutexLock lock(mutex_);
    if (ended_) return false;
  }
}

// If task A posts B while a marker is queued behind A, that marker finds B waiting and a second
// one is sent. It runs after B, finds the queue empty and ends the wait.
bool SimShell::settle() {
  // Until a marker finds nothing queued behind it: work that ran may have posted more.
  bool idle = false;
  while (!idle) {
    if (!on_main([this, &idle] {
          MutexLock lock(mutex_);
          // The marker itself was taken off the queue before it ran, so empty means nothing is
          // left behind it.
          idle = tasks_.empty();
        })) {
      return false;
    }
  }
  return true;
}

// The window is looked up when the task runs, so a window created by a task queued earlier is
// found. The answer arrives through the returned call, also when it is a failure.
std::shared_ptr<SimCall> SimShell::invoke_as(std::string_view label, std::string_view command,
                                             std::string_view args_json) {
  auto call = std::make_shared<SimCall>();
  auto reply = std::make_shared<Reply>([call](bool ok, std::string json) {
    call->deliver({ok, json});
  });
  post([this, reply, label = std::string(label), command = std::string(command),
        args = std::string(args_json)]() mutable {
    if (!has_window(label)) {
      reply->fail(json::to_text(no_window(label).message));
      return;
    }
    // Commands with this prefix go to the shell with its permissions and do not reach the
    // application's command handler.
    if (std::string_view(command).starts_with(kShellCommandPrefix)) {
      run_shell_command(*this, *this, options_.permissions, nullptr, label, command, args,
                        std::move(reply));
      return;
    }
    dispatch_.command(label, command, args, std::move(reply));
  });
  return call;
}

// Searches submenus to any depth. An entry of another kind does not match by its own id, but its
// children are still searched.
bool SimShell::has_action_item(const std::vector<MenuItem>& items, std::string_view id) {
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::action && item.id == id) return true;
    if (has_action_item(item.items, id)) return true;
  }
  return false;
}

// The item is looked up at once, its handlers run later on the main thread. True means that the
// click was queued; it is also false once the loop has ended.
bool SimShell::click_menu(std::string_view id) {
  bool present = false;
  {
    MutexLock lock(mutex_);
    if (app_menu_) present = has_action_item(app_menu_->items, id);
    for (const TrayOptions& tray : trays_)
      present = present || has_action_item(tray.menu.items, id);
  }
  if (!present) return false;
  return post([this, id = std::string(id)] { dispatch_.menu_clicked(id); });
}

bool SimShell::focus(std::string_view label) { return focus_window(label).has_value(); }

// Does nothing if the window has gone by the time the task runs. Closing the last window goes on
// to an exit request.
void SimShell::request_close(std::string_view label) {
  post([this, label = std::string(label)] {
    if (has_window(label)) window_event_on_main(label, WindowEvent::Kind::close_requested);
  });
}

void SimShell::reset_page(std::string_view label) {
  post([this, label = std::string(label)] {
    if (has_window(label)) window_event_on_main(label, WindowEvent::Kind::page_reset);
  });
}

// Changes what cursor_position returns; no event is sent.
void SimShell::move_cursor(ScreenPoint position) {
  MutexLock lock(mutex_);
  cursor_ = position;
}

void SimShell::set_monitors(std::vector<Monitor> monitors) {
  MutexLock lock(mutex_);
  monitors_ = std::move(monitors);
}

void SimShell::reopen() {
  post([this] { dispatch_.reopen(); });
}

void SimShell::second_launch(std::vector<std::string> args, std::string working_dir) {
  // The lambda is mutable so that the stored arguments can be moved on to the handler.
  post([this, args = std::move(args), working_dir = std::move(working_dir)]() mutable {
    dispatch_.second_instance(std::move(args), std::move(working_dir));
  });
}

// A copy of the record: later changes do not show in it, and it can be read without the lock.
std::optional<SimWindow> SimShell::window(std::string_view label) {
  MutexLock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

// Empty both for an unknown label and for a window that was sent nothing. The list goes with the
// window when it is destroyed.
std::vector<SimEmitted> SimShell::events(std::string_view label) {
  MutexLock lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return {};
  return it->second.events;
}

std::optional<Menu> SimShell::app_menu() {
  MutexLock lock(mutex_);
  return app_menu_;
}

std::vector<TrayOptions> SimShell::trays() {
  MutexLock lock(mutex_);
  return trays_;
}

std::vector<ActivationPolicy> SimShell::policy_requests() {
  MutexLock lock(mutex_);
  return policy_requests_;
}

// Nothing while the loop has not ended.
std::optional<SimEnding> SimShell::ending() {
  MutexLock lock(mutex_);
  return ending_;
}

bool SimShell::restart_after_exit_requested() {
  MutexLock lock(mutex_);
  return restart_after_exit_;
}

}  // namespace corvane::platform::sim
