/* Text insertion into another application's focused field.
 *
 * A target remembers the field that had the keyboard focus when it was captured. The text goes
 * to it by a clipboard paste (write, then paste, then restore the user's clipboard) or, when the
 * clipboard cannot be used, by a direct accessibility write. Every clipboard change of the
 * process goes through this module, under one lock, and one target at a time may hold the
 * clipboard until its backup is restored.
 *
 * A terminal (and a window that shows nothing of its text, which may be one) takes a paste as
 * keys: the text it is given has its line breaks as spaces and no other control characters, and
 * no HTML. A text that begins with a letter or digit gets one space before it after a letter,
 * digit, sentence or clause punctuation, or a closing bracket or quote; where the field cannot be
 * read, what was inserted into it last decides, while the user has typed and clicked nothing
 * since.
 *
 * Texts are NUL-terminated UTF-8. A target returned by capture belongs to the caller, who hands
 * it back exactly once to zarqo_insertion_release. The capture, write, paste, direct, restore
 * and release functions are called from background threads, never from the main thread; the
 * copy and frontmost functions may be called from any thread. Nothing here raises an exception.
 */
#ifndef ZARQO_INSERTION_H
#define ZARQO_INSERTION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZarqoInsertionTarget ZarqoInsertionTarget;

/* One representation of a clipboard item: data (length bytes) under a type name. */
typedef struct ZarqoClipboardRepresentation {
  const char* type;
  const uint8_t* data;
  size_t length;
} ZarqoClipboardRepresentation;

typedef struct ZarqoClipboardItem {
  const ZarqoClipboardRepresentation* representations;
  size_t count;
} ZarqoClipboardItem;

/* The application that has the keyboard focus. name and bundle_id are heap copies in valid UTF-8
 * (ill-formed bytes replaced), or NULL when unknown, that the caller frees with
 * zarqo_insertion_free_text. */
typedef struct ZarqoFrontmostApplication {
  int32_t pid;
  char* name;
  char* bundle_id;
} ZarqoFrontmostApplication;

/* zarqo_insertion_write answers */
#define ZARQO_WRITE_ON_CLIPBOARD 1
#define ZARQO_WRITE_NOT_WRITTEN 0
#define ZARQO_WRITE_CLIPBOARD_CHANGED (-1)
#define ZARQO_WRITE_BACKUP_UNAVAILABLE (-2)
#define ZARQO_WRITE_TARGET_CHANGED (-3)
#define ZARQO_WRITE_BUSY (-4)

/* zarqo_insertion_paste answers */
#define ZARQO_PASTE_CONFIRMED 1
#define ZARQO_PASTE_UNCONFIRMED 2
#define ZARQO_PASTE_NOT_POSTED 0
#define ZARQO_PASTE_NOT_LANDED (-1)
#define ZARQO_PASTE_TARGET_CHANGED (-3)

/* zarqo_insertion_direct answers */
#define ZARQO_DIRECT_CONFIRMED 1
#define ZARQO_DIRECT_NOT_POSSIBLE 0
#define ZARQO_DIRECT_NO_TARGET (-1)
#define ZARQO_DIRECT_FAILED (-2)
#define ZARQO_DIRECT_TARGET_CHANGED (-3)

/* One-time set-up (the paste key of the keyboard layout, kept up to date). Called first thing at
 * start; off the main thread it queues itself there and returns. */
void zarqo_insertion_initialize(void);

/* Captures the focused field of process pid. NULL when there is no focused element or it is a
 * password field; when secure_field is not NULL it is set to 1 in the second case, else 0. */
ZarqoInsertionTarget* zarqo_insertion_capture(int32_t pid, uint8_t* secure_field);

/* Restores the clipboard first when the target still holds it and no delayed restore is
 * scheduled, then gives the caller's reference back. NULL is ignored. */
void zarqo_insertion_release(ZarqoInsertionTarget* target);

/* Restores the clipboard now, under the target's current clipboard lease. NULL is ignored. */
void zarqo_insertion_restore(ZarqoInsertionTarget* target);

/* Writes text into the field through accessibility. 1 inserted and confirmed; 0 not possible
 * here and the target is still current; -1 no target; -2 written but not confirmed, or the
 * write failed; -3 the target is no longer current. */
int32_t zarqo_insertion_direct(ZarqoInsertionTarget* target, const char* text);

/* Backs up the clipboard and puts text (and html when not NULL) on it, marked transient,
 * auto-generated and concealed. 1 on the clipboard, backup saved, clipboard held; 0 not written
 * (also when the write failed: the backup is then restored); -1 the clipboard changed during the
 * backup or before the write; -2 the backup cannot be taken faithfully (nothing touched); -3 the
 * target is no longer current; -4 the clipboard is held by another target. */
int32_t zarqo_insertion_write(ZarqoInsertionTarget* target, const char* text, const char* html);

/* Posts the paste keystroke after a successful write and confirms the result. 1 pasted and
 * confirmed (the caller restores); 2 posted, not confirmed, a restore is scheduled; 0 not posted
 * (NULL target, keystroke not created, or someone replaced the clipboard after the write: the
 * backup is dropped and the clipboard is left as it stands); -1 posted but the field did not
 * change (the clipboard keeps the text); -3 the target is no longer current (the caller
 * restores). */
int32_t zarqo_insertion_paste(ZarqoInsertionTarget* target);

/* 1 when the text of the target's last write or direct write went in after a separating space
 * (it would have run into the word before the caret), so that the field gained the space and the
 * text; 0 otherwise and for NULL. */
uint8_t zarqo_insertion_separated(const ZarqoInsertionTarget* target);

/* Replaces the clipboard with items, under the clipboard lock. 1 written, 0 not. */
int32_t zarqo_insertion_copy_items(const ZarqoClipboardItem* items, size_t count);

/* Replaces the clipboard with text as plain text. 1 written, 0 not (also for NULL or text that
 * is not UTF-8). */
int32_t zarqo_insertion_copy_text(const char* text);

/* Fills out with the frontmost application: 1 when there is one, 0 when there is none or out is
 * NULL (out is then untouched). */
int32_t zarqo_insertion_frontmost_application(ZarqoFrontmostApplication* out);

/* Frees a text handed out by this module. NULL is ignored. */
void zarqo_insertion_free_text(char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZARQO_INSERTION_H */
