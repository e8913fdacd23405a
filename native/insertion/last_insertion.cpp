#include "insertion/last_insertion.hpp"

#include <unicode/utf16.h>

#include <utility>

#include "base/mutex.hpp"

namespace corvane::native {

namespace {

// The spacing rule looks at most two characters back.
constexpr int kKeptCodePoints = 2;

struct Record {
  const platform::Desktop* desktop = nullptr;
  std::shared_ptr<platform::AccessibleElement> field;
  platform::Text16 tail;
  std::uint64_t text_input = 0;
};

Mutex& record_lock() {
  static Mutex mu;
  return mu;
}

// Guarded by record_lock(). Never destroyed: the element it holds may belong to a toolkit that
// has ended by the time the process exits.
std::optional<Record>& record() {
  static auto* kept = new std::optional<Record>();
  return *kept;
}

platform::Text16 tail_of(const platform::Text16& text) {
  auto start = static_cast<int32_t>(text.size());
  for (int i = 0; i < kKeptCodePoints && start > 0; ++i) U16_BACK_1(text.data(), 0, start);
  return text.substr(static_cast<std::size_t>(start));
}

}  // namespace

void remember_insertion(InsertionTarget& target, const platform::Text16& inserted) {
  if (!target.field) return;
  // Read after the insertion: our own paste keystroke is behind it.
  Record kept{target.services.desktop.get(), target.field, tail_of(inserted),
              target.services.desktop->text_input_count()};
  std::optional<Record> replaced;
  {
    MutexLock lock(record_lock());
    replaced = std::exchange(record(), std::move(kept));
  }
}

void forget_insertion() {
  std::optional<Record> forgotten;
  MutexLock lock(record_lock());
  forgotten = std::exchange(record(), std::nullopt);
}

std::optional<platform::Text16> remembered_text_before_caret(InsertionTarget& target) {
  std::optional<Record> kept;
  {
    MutexLock lock(record_lock());
    kept = record();
  }
  platform::Desktop* desktop = target.services.desktop.get();
  if (!kept || !target.field || kept->desktop != desktop ||
      !kept->field->same_element(*target.field)) {
    return std::nullopt;
  }
  // An element of a desktop that has gone since answers nothing.
  if (!kept->field->role()) return std::nullopt;
  if (desktop->text_input_count() != kept->text_input) return std::nullopt;
  return kept->tail;
}

}  // namespace corvane::native
