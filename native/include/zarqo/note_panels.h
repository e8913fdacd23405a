/* The application's note panels (the scratchpad and notetaker windows): which of them holds the
 * keyboard, so that text insertion never types into another application while the user writes
 * in a note panel; the oldest stored form of a scratchpad note; and copying a note as plain text
 * and HTML at once.
 *
 * A panel is named by its toolkit object (the shell's native window pointer), which is only
 * compared, never dereferenced. The window layer reports each configured panel's focus changes
 * and its end; a panel that was never configured is ignored. Every clearing of the key panel is
 * conditional, so a panel that loses the focus after another note panel gained it never erases
 * the other's entry. Texts are NUL-terminated UTF-8. Nothing here raises an exception.
 */
#ifndef ZARQO_NOTE_PANELS_H
#define ZARQO_NOTE_PANELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when a configured note panel holds the keyboard focus, 0 otherwise. Any thread. */
int32_t zarqo_note_panel_has_keyboard_focus(void);

/* Starts following one panel (at most once per panel; a second call only refreshes its state);
 * is_key tells whether it holds the keyboard focus now. NULL is ignored. Main thread. */
void zarqo_scratchpad_configure_window(void* panel, int32_t is_key);

/* The configured panel gained (is_key 1) or lost (0) the keyboard focus. Main thread. */
void zarqo_note_panel_key_changed(void* panel, int32_t is_key);

/* The panel's window is going away: it is no longer followed. Main thread. */
void zarqo_note_panel_released(void* panel);

/* What zarqo_scratchpad_copy answers. */
#define ZARQO_SCRATCHPAD_COPIED 0
#define ZARQO_SCRATCHPAD_NOT_COPIED 1

/* Puts plain and html on the clipboard as one item (plain text and HTML representations).
 * ZARQO_SCRATCHPAD_COPIED when written; ZARQO_SCRATCHPAD_NOT_COPIED when not (also for NULL or
 * text that is not UTF-8). Main thread. */
int32_t zarqo_scratchpad_copy(const char* plain, const char* html);

/* The document JSON of a note stored in its oldest form, base64 of rich text: {"blocks":[…]}
 * with one paragraph per line, each of runs that are bold, italic, underlined or plain. NULL
 * when base64 (standard, padded, nothing outside its alphabet) does not decode, decodes to
 * nothing, or the data is not rich text that reads. A non-NULL answer is freed with
 * zarqo_scratchpad_free. Any thread. */
char* zarqo_scratchpad_decode_rtf(const char* base64);

/* Frees a text from zarqo_scratchpad_decode_rtf. NULL is ignored. */
void zarqo_scratchpad_free(char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZARQO_NOTE_PANELS_H */
