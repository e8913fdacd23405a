/*
 * Implements the one-time answer to a command call and the builders of menu entries. Success,
 * failure and destruction of a Reply all go through answer, which gives the delivery function to
 * the first caller and turns later ones away, so a reply dropped unanswered still reports an
 * error.
 */
#include "platform/shell.hpp"

#include <utility>

#include "base/json_writer.hpp"

namespace corvane::platform {

Reply::~Reply() {
  answer(false, json::to_text(std::string_view("command ended without an answer")));
}

bool Reply::succeed(std::string result_json) { return answer(true, std::move(result_json)); }

bool Reply::fail(std::string error_json) { return answer(false, std::move(error_json)); }

bool Reply::answered() {
  MutexLock lock(mutex_);
  return !deliver_;
}

bool Reply::answer(bool ok, std::string json) {
  Deliver deliver;
  {
    MutexLock lock(mutex_);
    if (!deliver_) return false;
    deliver = std::move(deliver_);
    // A moved-from std::function has an unspecified state, so it is emptied explicitly: answered
    // and later calls test it.
    deliver_ = nullptr;
  }
  // Called with the mutex released, so the delivery function may itself query this reply.
  deliver(ok, std::move(json));
  return true;
}

MenuItem MenuItem::action(std::string id, std::string text, std::string accelerator) {
  MenuItem item;
  item.kind = Kind::action;
  item.id = std::move(id);
  item.text = std::move(text);
  item.accelerator = std::move(accelerator);
  return item;
}

MenuItem MenuItem::separator() {
  MenuItem item;
  item.kind = Kind::separator;
  return item;
}

MenuItem MenuItem::submenu(std::string text, std::vector<MenuItem> items) {
  MenuItem item;
  item.kind = Kind::submenu;
  item.text = std::move(text);
  item.items = std::move(items);
  return item;
}

MenuItem MenuItem::standard_item(StandardAction action, std::string text, std::string accelerator) {
  MenuItem item;
  item.kind = Kind::standard;
  item.standard = action;
  item.text = std::move(text);
  item.accelerator = std::move(accelerator);
  return item;
}

}  // namespace corvane::platform
