/* The on-device meeting summary: whether it can be made, and the summary of one transcript.
 *
 * A summary is a short list of highlights quoted word for word from the transcript, under the
 * heading "Meeting highlights" ("Notas de la reunión" for a Spanish locale), or a fixed text
 * when nothing was selected; a blank transcript gives an empty text.
 *
 * One summary runs at a time in the process, for at most 300 seconds: a call while another one
 * runs, or while a timed-out one is still winding down, answers 2 at once. Nothing raises an
 * exception and no error text crosses this boundary.
 *
 * Status codes: 0 success; 1 the model is unavailable (for a reason other than 3 to 5, or it was
 * found unavailable during the run although it now reports itself available); 2 bad arguments,
 * or the run failed, timed out or did not start because another summary was running; 3 the
 * system's on-device intelligence is switched off; 4 this computer cannot run the model; 5 the
 * model is not ready yet.
 *
 * Texts are NUL-terminated UTF-8. A text stored at *out belongs to the caller, who passes it to
 * zarqo_notetaker_summary_free exactly once.
 */
#ifndef ZARQO_NOTETAKER_SUMMARY_H
#define ZARQO_NOTETAKER_SUMMARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The status codes. */
#define ZARQO_SUMMARY_SUCCESS 0
#define ZARQO_SUMMARY_UNAVAILABLE 1
#define ZARQO_SUMMARY_FAILED 2
#define ZARQO_SUMMARY_NOT_ENABLED 3
#define ZARQO_SUMMARY_DEVICE_NOT_ELIGIBLE 4
#define ZARQO_SUMMARY_MODEL_NOT_READY 5

/* SUCCESS, UNAVAILABLE, NOT_ENABLED, DEVICE_NOT_ELIGIBLE or MODEL_NOT_READY, read at once. Does
 * not block; any thread. */
int32_t zarqo_notetaker_summary_availability(void);

/* Summarises transcript (the note's transcript text) in language (the note's locale, 1 to 64
 * characters, such as "en-US") and stores the summary at *out. *out is set to NULL first and
 * keeps it with every status but 0. A NULL argument, text that is not valid UTF-8 or a language
 * of the wrong length answer 2 before anything runs; an unavailable model answers its code
 * without running. Blocks the calling thread for up to 300 seconds: never call it on a thread
 * the user interface needs. The caller's texts are not referenced after it returns. */
int32_t zarqo_notetaker_summary_generate(const char* transcript, const char* language, char** out);

/* Releases a text stored by zarqo_notetaker_summary_generate. NULL is ignored; any thread. */
void zarqo_notetaker_summary_free(char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZARQO_NOTETAKER_SUMMARY_H */
