/*
 * Tracks which followed note panel has the keyboard, and moves scratchpad text to the clipboard
 * and from RTF into JSON. A panel must be configured before its key changes count; its release
 * ends the following. These calls update g_configured and g_key_panel, and the focus query reads
 * only the atomic. Panels are known by address and not dereferenced here.
 */
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string_view>

#include "base/base64.hpp"
#include "base/mutex.hpp"
#include "note_panels/rich_text.hpp"
#include "platform/desktop.hpp"
#include "platform/utf16.hpp"
#include "zarqo/insertion.h"
#include "zarqo/note_panels.h"

namespace {

// The identity of the configured panel that holds the keyboard, 0 when none does. Read from any
// thread (the insertion engine asks before it types), so only atomic operations touch it.
std::atomic<std::uintptr_t> g_key_panel{0};

// The panels being followed. Only the main thread changes it; the mutex keeps it sound anyway.
corvane::Mutex g_configured_mutex;
std::set<std::uintptr_t> g_configured GUARDED_BY(g_configured_mutex);

std::uintptr_t identity(void* panel) { return reinterpret_cast<std::uintptr_t>(panel); }

bool is_configured(std::uintptr_t id) {
  corvane::MutexLock lock(g_configured_mutex);
  return g_configured.contains(id);
}

// Clears the key panel only when it is still `id`.
void clear_if_key(std::uintptr_t id) {
  std::uintptr_t expected = id;
  g_key_panel.compare_exchange_strong(expected, 0);
}

// If panel B becomes key before A reports its loss, A's late report finds B stored and leaves it
// in place.
void follow(std::uintptr_t id, bool is_key) {
  if (is_key) {
    g_key_panel.store(id);
  } else {
    clear_if_key(id);
  }
}

}  // namespace

int32_t zarqo_note_panel_has_keyboard_focus(void) { return g_key_panel.load() != 0 ? 1 : 0; }

// Configuring a panel again is harmless: the set keeps one entry and the key state is applied
// anew.
void zarqo_scratchpad_configure_window(void* panel, int32_t is_key) {
  if (!panel) return;
  {
    corvane::MutexLock lock(g_configured_mutex);
    g_configured.insert(identity(panel));
  }
  follow(identity(panel), is_key != 0);
}

void zarqo_note_panel_key_changed(void* panel, int32_t is_key) {
  if (!panel || !is_configured(identity(panel))) return;
  follow(identity(panel), is_key != 0);
}

void zarqo_note_panel_released(void* panel) {
  if (!panel) return;
  {
    corvane::MutexLock lock(g_configured_mutex);
    // The address must be forgotten, because a later panel may reuse it and would count as
    // configured.
    if (g_configured.erase(identity(panel)) == 0) return;
  }
  clear_if_key(identity(panel));
}

int32_t zarqo_scratchpad_copy(const char* plain, const char* html) {
  namespace types = corvane::platform::clipboard_type;
  if (!plain || !html) return ZARQO_SCRATCHPAD_NOT_COPIED;
  const std::string_view texts[] = {plain, html};
  for (std::string_view text : texts) {
    // Both texts are checked before the copy, so bad UTF-8 in either one leaves the clipboard
    // untouched.
    if (!corvane::platform::utf16_from_utf8(text)) return ZARQO_SCRATCHPAD_NOT_COPIED;
  }
  const std::string plain_type(types::plain_text);
  const std::string html_type(types::html);
  const ZarqoClipboardRepresentation representations[] = {
      {plain_type.c_str(), reinterpret_cast<const uint8_t*>(texts[0].data()), texts[0].size()},
      {html_type.c_str(), reinterpret_cast<const uint8_t*>(texts[1].data()), texts[1].size()},
  };
  // The item only points into the arguments and the local strings, which must live until the call
  // below returns.
  const ZarqoClipboardItem item{representations, 2};
  return zarqo_insertion_copy_items(&item, 1) == 1 ? ZARQO_SCRATCHPAD_COPIED
                                                   : ZARQO_SCRATCHPAD_NOT_COPIED;
}

char* zarqo_scratchpad_decode_rtf(const char* base64_text) {
  if (!base64_text) return nullptr;
  try {
    const std::string_view text(base64_text);
    // Base64 gives three bytes for four characters, so a buffer as long as the text is enough.
    std::string data(text);
    auto length = corvane::base64::decode(text, data.data());
    if (!length || *length == 0) return nullptr;
    data.resize(*length);
    auto lines = corvane::native::read_rich_text(data);
    if (!lines) return nullptr;
    const std::string json = corvane::native::rich_text_document_json(*lines);
    // Comes from malloc, terminator included, so the caller must give it back through
    // zarqo_scratchpad_free().
    char* out = static_cast<char*>(std::malloc(json.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, json.c_str(), json.size() + 1);
    return out;
  } catch (...) {
    return nullptr;
  }
}

void zarqo_scratchpad_free(char* text) { std::free(text); }
