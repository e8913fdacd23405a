/* Watching the user's edit of freshly inserted text.
 *
 * Capture records the focused text field of a process and its value and selection before the
 * insertion. Start, after the text has landed, watches that field; half a second after the last
 * change, while the field still has the focus, the region that now stands where the text went
 * is cut out by the context around it and, when it differs from the inserted text, reported
 * once through the callback. Watching ends after the report, after 45 seconds, when the field is
 * destroyed or loses the focus at a check, or on cancel.
 *
 * A handle from capture belongs to the caller, who passes it to zarqo_correction_observer_cancel
 * exactly once, started or not. The context of a successful start belongs to the observer,
 * which calls release on it exactly once; after a failed start it stays with the caller.
 * Start, cancel and the term test run on the main thread and wait for it; the callback and
 * release run there too. Texts are NUL-terminated UTF-8, valid only during a call.
 */
#ifndef ZARQO_CORRECTION_OBSERVER_H
#define ZARQO_CORRECTION_OBSERVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ZarqoCorrectionObserver ZarqoCorrectionObserver;

typedef void (*ZarqoCorrectionEditCallback)(const char* inserted, const char* edited,
                                            const char* locale, void* context);
typedef void (*ZarqoCorrectionReleaseCallback)(void* context);

/* The focused text field of pid with its value and selection; NULL for a password field, a field
 * without a text value or a selection, or when nothing is focused. Runs on the calling thread. */
ZarqoCorrectionObserver* zarqo_correction_observer_capture(int32_t pid);

/* 1 watching, 0 not started (a NULL or non-UTF-8 argument, an empty inserted text, a missing
 * callback or release, the field no longer focused, a selection outside the captured value, or
 * no notifications available). */
uint8_t zarqo_correction_observer_start(ZarqoCorrectionObserver* observer, const char* inserted,
                                        const char* locale, ZarqoCorrectionEditCallback callback,
                                        ZarqoCorrectionReleaseCallback release, void* context);

/* Stops watching (releasing the context if it is still held) and frees the handle. NULL is
 * ignored. */
void zarqo_correction_observer_cancel(ZarqoCorrectionObserver* observer);

/* 1 when term is worth learning as a vocabulary entry in language: it mixes letters and digits,
 * is all capitals (two units or more), has a capital after its first character, or the spell
 * checker of language rejects it; 0 otherwise and for NULL, empty or non-UTF-8 arguments. */
uint8_t zarqo_correction_term_is_distinctive(const char* term, const char* language);

#ifdef __cplusplus
}
#endif

#endif /* ZARQO_CORRECTION_OBSERVER_H */
