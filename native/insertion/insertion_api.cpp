// The flat C functions of zarqo/insertion.h over the engine.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "insertion/clipboard_delivery.hpp"
#include "insertion/direct_write.hpp"
#include "insertion/insertion_target.hpp"
#include "insertion/paste_key.hpp"
#include "platform/platform.hpp"
#include "platform/utf16.hpp"
#include "zarqo/insertion.h"

// The handle holds one share of the target, so a scheduled restore with its own share can outlive
// the handle.
struct ZarqoInsertionTarget {
  std::shared_ptr<corvane::native::InsertionTarget> target;
};

namespace {

using corvane::platform::installed_platform;
using corvane::platform::Platform;

// The engine needs every one of these; without them a call answers its "no result" status.
bool usable(const Platform& services) {
  return services.desktop && services.main_thread && services.background && services.clock;
}

// A heap copy for the caller, repaired to valid UTF-8: names come from other applications.
char* heap_copy(const std::optional<std::string>& text) {
  // A missing name stays null, and so does one whose allocation fails. The copy comes from malloc
  // because zarqo_insertion_free_text gives it back with free.
  if (!text) return nullptr;
  std::string valid = corvane::platform::repaired_utf8(*text);
  char* copy = static_cast<char*>(std::malloc(valid.size() + 1));
  if (copy) std::memcpy(copy, valid.c_str(), valid.size() + 1);
  return copy;
}

}  // namespace

extern "C" {

void zarqo_insertion_initialize(void) {
  corvane::native::initialize_paste_key(installed_platform());
}

// Null with the flag at 1 means a password field; null with the flag at 0 means that no field was
// captured or the platform lacks a needed service. The flag may be null, and a handle that is
// returned must go to zarqo_insertion_release.
ZarqoInsertionTarget* zarqo_insertion_capture(int32_t pid, uint8_t* secure_field) {
  if (secure_field) *secure_field = 0;
  const Platform& services = installed_platform();
  if (!usable(services)) return nullptr;
  bool secure = false;
  auto target = corvane::native::capture_target(services, pid, secure);
  if (secure_field) *secure_field = secure ? 1 : 0;
  if (!target) return nullptr;
  return new ZarqoInsertionTarget{std::move(target)};
}

// The restore step runs while the handle still holds its share; the delete then drops that share
// alone, and the target ends with its last owner.
void zarqo_insertion_release(ZarqoInsertionTarget* handle) {
  if (!handle) return;
  corvane::native::restore_before_release(handle->target);
  delete handle;
}

void zarqo_insertion_restore(ZarqoInsertionTarget* handle) {
  if (handle) corvane::native::restore_clipboard(handle->target, std::nullopt);
}

int32_t zarqo_insertion_direct(ZarqoInsertionTarget* handle, const char* text) {
  if (!handle) return ZARQO_DIRECT_NO_TARGET;
  if (!text) return ZARQO_DIRECT_NOT_POSSIBLE;
  // The text is taken up to its terminating zero. The target is only borrowed for this call,
  // whereas writing and pasting are handed the shared pointer.
  return corvane::native::direct_write(*handle->target, text);
}

int32_t zarqo_insertion_write(ZarqoInsertionTarget* handle, const char* text, const char* html) {
  if (!handle || !text) return ZARQO_WRITE_NOT_WRITTEN;
  // A null html becomes an absent value, which stays distinct from an empty string.
  std::optional<std::string_view> html_view;
  if (html) html_view = html;
  return corvane::native::write_for_paste(handle->target, text, html_view);
}

int32_t zarqo_insertion_paste(ZarqoInsertionTarget* handle) {
  if (!handle) return ZARQO_PASTE_NOT_POSTED;
  return corvane::native::paste(handle->target);
}

// Reports the flag set while the expectation is prepared, so it tells something only after that
// step; before it, and for a null handle, the answer is 0.
uint8_t zarqo_insertion_separated(const ZarqoInsertionTarget* handle) {
  return handle && handle->target->separated ? 1 : 0;
}

// All items are checked and copied before the clipboard is touched, so a malformed one returns 0
// and leaves the clipboard as it was. Only the desktop service is needed here, not the full set a
// capture asks for.
int32_t zarqo_insertion_copy_items(const ZarqoClipboardItem* items, size_t count) {
  const Platform& services = installed_platform();
  if (!items || !services.desktop) return 0;
  std::vector<corvane::platform::ClipboardItem> copied;
  copied.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    corvane::platform::ClipboardItem item;
    if (items[i].count > 0 && !items[i].representations) return 0;
    for (size_t r = 0; r < items[i].count; ++r) {
      const ZarqoClipboardRepresentation& rep = items[i].representations[r];
      // Null data is accepted with length 0 and gives an empty representation; a null type is
      // refused at any length.
      if (!rep.type || (rep.length > 0 && !rep.data)) return 0;
      item.representations.push_back(
          {rep.type, std::vector<uint8_t>(rep.data, rep.data + rep.length)});
    }
    copied.push_back(std::move(item));
  }
  return corvane::native::copy_items(*services.desktop, copied) ? 1 : 0;
}

int32_t zarqo_insertion_copy_text(const char* text) {
  const Platform& services = installed_platform();
  if (!text || !services.desktop) return 0;
  std::string_view view(text);
  // The conversion serves only as a check that the text is valid; what goes on the clipboard is
  // the UTF-8 bytes, without the terminating zero.
  if (!corvane::platform::utf16_from_utf8(view)) return 0;
  corvane::platform::ClipboardItem item;
  item.representations.push_back({std::string(corvane::platform::clipboard_type::plain_text),
                                  std::vector<uint8_t>(view.begin(), view.end())});
  return corvane::native::copy_items(*services.desktop, {item}) ? 1 : 0;
}

// The output is filled in only when the result is 1. Either name may still be null, and the caller
// owns both and frees each with zarqo_insertion_free_text.
int32_t zarqo_insertion_frontmost_application(ZarqoFrontmostApplication* out) {
  const Platform& services = installed_platform();
  if (!out || !services.desktop) return 0;
  auto frontmost = services.desktop->frontmost_application();
  if (!frontmost) return 0;
  out->pid = frontmost->pid;
  out->name = heap_copy(frontmost->name);
  out->bundle_id = heap_copy(frontmost->bundle_id);
  return 1;
}

void zarqo_insertion_free_text(char* text) { std::free(text); }

}  // extern "C"
