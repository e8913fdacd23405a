/*
 * Binds the native C functions into one table and wraps the calls whose arguments or results need
 * care. Text views are checked for NUL and copied into terminated strings before they cross into
 * C, and names the native layer returns are copied and then freed.
 */
#include "editor_insertion/native_insertion.hpp"

namespace corvane::editor_insertion {

const NativeInsertionApi& NativeInsertionApi::real() {
  // Filled by position: the entries must keep the order of the fields in NativeInsertionApi.
  static const NativeInsertionApi api{
      &zarqo_insertion_capture,
      &zarqo_insertion_release,
      &zarqo_insertion_restore,
      &zarqo_insertion_direct,
      &zarqo_insertion_write,
      &zarqo_insertion_paste,
      &zarqo_insertion_separated,
      &zarqo_insertion_copy_text,
      &zarqo_insertion_frontmost_application,
      &zarqo_insertion_free_text,
      &zarqo_correction_observer_capture,
      &zarqo_correction_observer_start,
      &zarqo_correction_observer_cancel,
  };
  return api;
}

PasteWrite write_for_paste(const NativeInsertionApi& api, ZarqoInsertionTarget* target,
                           std::string_view text, std::optional<std::string_view> html) {
  // A C string ends at its first NUL, so a text with one in the middle would arrive cut short; it
  // is refused whole instead.
  if (text.find('\0') != std::string_view::npos) return PasteWrite::not_written;
  if (html && html->empty()) html.reset();
  if (html && html->find('\0') != std::string_view::npos) return PasteWrite::not_written;
  // A view need not end in a NUL, so owned copies are passed; both must live until the write
  // returns.
  std::string text_copy(text);
  std::optional<std::string> html_copy;
  if (html) html_copy.emplace(*html);
  switch (api.write(target, text_copy.c_str(), html_copy ? html_copy->c_str() : nullptr)) {
    case ZARQO_WRITE_BUSY:
      return PasteWrite::busy;
    case ZARQO_WRITE_TARGET_CHANGED:
      return PasteWrite::target_changed;
    case ZARQO_WRITE_BACKUP_UNAVAILABLE:
      return PasteWrite::backup_unavailable;
    case ZARQO_WRITE_CLIPBOARD_CHANGED:
      return PasteWrite::clipboard_changed;
    case ZARQO_WRITE_ON_CLIPBOARD:
      return PasteWrite::on_clipboard;
    default:
      return PasteWrite::not_written;
  }
}

bool copy_to_general_pasteboard(const NativeInsertionApi& api, std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return false;
  return api.copy_text(std::string(text).c_str()) != 0;
}

std::optional<FrontmostApplication> frontmost_application(const NativeInsertionApi& api,
                                                          NativeTargetSlot& slot) {
  // The slot is emptied before anything can return, so after a nullopt it holds neither a released
  // handle nor an old secure flag.
  if (slot.target) api.release(slot.target);
  slot = NativeTargetSlot{};
  ZarqoFrontmostApplication native{};
  if (api.frontmost_application(&native) != 1) return std::nullopt;
  FrontmostApplication app;
  app.pid = native.pid;
  if (native.name) app.name = native.name;
  if (native.bundle_id) app.bundle_id = native.bundle_id;
  // Freed only now, after both names have been copied into the record.
  api.free_text(native.name);
  api.free_text(native.bundle_id);
  uint8_t secure = 0;
  slot.target = api.capture(app.pid, &secure);
  slot.secure_field = secure != 0;
  return app;
}

}  // namespace corvane::editor_insertion
