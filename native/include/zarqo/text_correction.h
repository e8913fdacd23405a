/* On-device correction of one dictated transcript by the platform's language model.
 *
 * The request is a JSON object {"text": transcript, "locale": locale or null}; other members are
 * ignored. The model is asked for a light edit (false starts, repetitions, self-corrections,
 * spelling, punctuation, grammar) and its corrected text comes back trimmed of white space.
 * Whether to use it is the caller's decision. One correction runs at a time in the process, for
 * at most 15 seconds; a second call meanwhile answers ZARQO_TEXT_NO_CORRECTION at once. Nothing is
 * logged and nothing raises an exception.
 *
 * Texts are NUL-terminated UTF-8. A text handed out belongs to the caller, who passes it to
 * zarqo_text_free exactly once.
 */
#ifndef ZARQO_TEXT_CORRECTION_H
#define ZARQO_TEXT_CORRECTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The status of a correction. */
/* The corrected text is stored at *out. */
#define ZARQO_TEXT_CORRECTED 0
/* No correction: a NULL argument, a correction already running, the time limit passed, the call
 * was cancelled, no model, the model failed, or its text is blank. */
#define ZARQO_TEXT_NO_CORRECTION 1
/* Not a JSON object with a string "text" and a string or null "locale", or a blank text; also
 * when the result could not be copied (*out is then NULL). */
#define ZARQO_TEXT_BAD_REQUEST 2

/* *out is written only with ZARQO_TEXT_CORRECTED, or with NULL when the copy failed; set it to
 * NULL first. Blocks the calling thread, at most 15 seconds. */
int32_t zarqo_text_correct(const char* request_json, char** out);

/* Cancels the correction in progress, if any: its caller gets ZARQO_TEXT_NO_CORRECTION at once,
 * and so do further calls until the model request has wound down. Returns at once; any thread. */
void zarqo_text_cancel(void);

/* Releases a text from zarqo_text_correct. NULL is ignored. */
void zarqo_text_free(char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZARQO_TEXT_CORRECTION_H */
