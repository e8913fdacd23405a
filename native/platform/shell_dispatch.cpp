/*
 * Keeps the application's handlers and routes shell events to them. The setters store handlers
 * under one mutex; each dispatching method copies what it needs under that mutex, releases it and
 * then calls the copy. Run events of every kind pass through run_event, and handlers veto an exit
 * or a close by changing the event they receive by reference. The standard menu bar is built here
 * as well.
 */
#include "platform/shell_dispatch.hpp"

#include <cstdio>
#include <utility>

#include "base/json_writer.hpp"

namespace corvane::platform {

void ShellDispatch::set_hooks(RunHooks hooks) {
  MutexLock lock(mutex_);
  hooks_ = std::move(hooks);
}

void ShellDispatch::set_command_handler(CommandHandler handler) {
  MutexLock lock(mutex_);
  command_handler_ = std::move(handler);
}

void ShellDispatch::add_menu_event_handler(std::function<void(std::string_view)> handler) {
  MutexLock lock(mutex_);
  // Menu handlers accumulate and all of them hear each click, unlike the other setters, where a
  // new handler replaces the old one.
  menu_handlers_.push_back(std::move(handler));
}

void ShellDispatch::set_second_instance_handler(
    std::function<void(std::vector<std::string>, std::string)> handler) {
  MutexLock lock(mutex_);
  second_instance_handler_ = std::move(handler);
}

void ShellDispatch::set_window_event_handler(std::string_view label,
                                             std::function<void(WindowEvent&)> handler) {
  MutexLock lock(mutex_);
  // A second handler for the same label replaces the first.
  window_handlers_.insert_or_assign(std::string(label), std::move(handler));
}

void ShellDispatch::forget_window(std::string_view label) {
  MutexLock lock(mutex_);
  // The map's transparent comparator lets find take the string_view directly; erasing through the
  // iterator then needs no std::string key. An unknown label is ignored.
  if (auto it = window_handlers_.find(label); it != window_handlers_.end()) {
    window_handlers_.erase(it);
  }
}

bool ShellDispatch::single_instance() {
  MutexLock lock(mutex_);
  return static_cast<bool>(second_instance_handler_);
}

bool ShellDispatch::run_setup() {
  std::function<expected<void, std::string>()> setup;
  {
    MutexLock lock(mutex_);
    // Copied rather than referenced, so a setup hook that calls set_hooks does not destroy the
    // function being executed.
    setup = hooks_.setup;
  }
  if (!setup) return true;
  auto done = setup();
  if (done) return true;
  std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
  return false;
}

void ShellDispatch::build_failed(const std::string& reason) {
  std::function<void(const std::string&)> hook;
  {
    MutexLock lock(mutex_);
    hook = hooks_.build_failed;
  }
  if (hook) {
    hook(reason);
  } else {
    std::fprintf(stderr, "[shell] %s\n", reason.c_str());
  }
}

void ShellDispatch::run_event(RunEvent& event) {
  std::function<void(RunEvent&)> handler;
  {
    MutexLock lock(mutex_);
    handler = hooks_.on_run_event;
  }
  if (handler) handler(event);
}

bool ShellDispatch::exit_requested(std::optional<int> code) {
  RunEvent event;
  event.kind = RunEvent::Kind::exit_requested;
  event.exit_code = code;
  run_event(event);
  // The hook works on this same event object, so a veto it sets is visible here once run_event
  // returns.
  return !event.exit_prevented;
}

void ShellDispatch::exit() {
  RunEvent event;
  event.kind = RunEvent::Kind::exit;
  run_event(event);
}

void ShellDispatch::reopen() {
  RunEvent event;
  event.kind = RunEvent::Kind::reopen;
  run_event(event);
}

// Both handlers can prevent a close, and the run-event handler is called even when the window's
// own handler has already done so.
bool ShellDispatch::window_event(WindowEvent& event) {
  std::function<void(WindowEvent&)> handler;
  {
    MutexLock lock(mutex_);
    if (auto it = window_handlers_.find(event.label); it != window_handlers_.end()) {
      handler = it->second;
    }
  }
  if (handler) handler(event);
  RunEvent run;
  run.kind = RunEvent::Kind::window;
  // This copy is taken after the window's handler ran, so the run handler sees its changes. What
  // the run handler changes stays in the copy, which is why both flags are tested below: it can
  // add a veto but cannot withdraw one already set in event.
  run.window = event;
  run_event(run);
  return event.close_prevented || run.window.close_prevented;
}

void ShellDispatch::menu_clicked(std::string_view item_id) {
  std::vector<std::function<void(std::string_view)>> handlers;
  {
    MutexLock lock(mutex_);
    // The snapshot fixes who hears this click: a handler added by another handler during the loop
    // is first called for the next click, and the vector being iterated cannot be reallocated.
    handlers = menu_handlers_;
  }
  for (auto& handler : handlers) handler(item_id);
}

void ShellDispatch::command(std::string_view window_label, std::string_view command,
                            std::string_view args_json, ReplyHandle reply) {
  CommandHandler handler;
  {
    MutexLock lock(mutex_);
    handler = command_handler_;
  }
  // The shell's own reference: it answers a call that the handler does not take.
  ReplyHandle kept = reply;
  // With no handler set, the test short-circuits to false and the call is rejected. If a handler
  // answers the reply and still returns false, the later fail has no effect, since a Reply
  // delivers only its first answer.
  bool taken = handler && handler(window_label, command, args_json, std::move(reply));
  if (!taken) {
    kept->fail(json::to_text("Command " + std::string(command) + " not found"));
  }
}

void ShellDispatch::second_instance(std::vector<std::string> args, std::string working_dir) {
  std::function<void(std::vector<std::string>, std::string)> handler;
  {
    MutexLock lock(mutex_);
    handler = second_instance_handler_;
  }
  // Without a handler the second launch's arguments are dropped.
  if (handler) handler(std::move(args), std::move(working_dir));
}

// The entries are standard items, which carry a StandardAction and are given no id, unlike those
// built by MenuItem::action.
Menu standard_menu_bar(std::string_view product_name) {
  using S = StandardAction;
  Menu menu;
  menu.items.push_back(MenuItem::submenu(
      std::string(product_name),
      {MenuItem::standard_item(S::close_window, "Close Window", "CmdOrCtrl+W"),
       MenuItem::separator(),
       MenuItem::standard_item(S::quit, "Quit " + std::string(product_name), "CmdOrCtrl+Q")}));
  menu.items.push_back(MenuItem::submenu(
      "Edit", {MenuItem::standard_item(S::undo, "Undo", "CmdOrCtrl+Z"),
               MenuItem::standard_item(S::redo, "Redo", "CmdOrCtrl+Shift+Z"), MenuItem::separator(),
               MenuItem::standard_item(S::cut, "Cut", "CmdOrCtrl+X"),
               MenuItem::standard_item(S::copy, "Copy", "CmdOrCtrl+C"),
               MenuItem::standard_item(S::paste, "Paste", "CmdOrCtrl+V"),
               MenuItem::standard_item(S::select_all, "Select All", "CmdOrCtrl+A")}));
  menu.items.push_back(MenuItem::submenu(
      "Window", {MenuItem::standard_item(S::minimize, "Minimize", "CmdOrCtrl+M")}));
  return menu;
}

}  // namespace corvane::platform
