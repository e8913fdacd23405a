/* The on-device speech transcriber for meeting chunks and the language pickers.
 *
 * The locale list names the locales the transcriber supports; preparing a locale makes sure it
 * can transcribe in it now; a transcription turns one buffer of 16 kHz mono samples (at most
 * 240,000, fifteen seconds) into plain text. Dictation does not come through here.
 *
 * Each function blocks the calling thread for at most its time limit (15 s for the list, 120 s
 * for a preparation or a transcription). One call of each function runs at a time in the
 * process: a call while an earlier one of the same function is still running, even one whose
 * caller already gave up, answers ZARQO_SPEECH_FAILED at once. Calls of different functions never
 * wait for each other. No error text crosses this boundary and nothing raises an exception.
 *
 * Every function answers one of the ZARQO_SPEECH_ statuses below. Texts are NUL-terminated
 * UTF-8. A text stored at *out belongs to the caller, who passes it to zarqo_speech_free exactly
 * once; with a status other than ZARQO_SPEECH_OK *out is NULL (a transcription refused for a NULL
 * locale leaves *out alone).
 */
#ifndef ZARQO_SPEECH_H
#define ZARQO_SPEECH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The status of every speech function. */
#define ZARQO_SPEECH_OK 0
/* A NULL required argument, or the transcriber cannot serve the locale now. */
#define ZARQO_SPEECH_UNAVAILABLE 1
/* Busy, time limit, unusable samples, a failed transcriber, or a result that could not be
 * copied. */
#define ZARQO_SPEECH_FAILED 2

/* Stores the supported locales at *out as a compact JSON array of strings ("en-US"), in the
 * transcriber's order, possibly empty. ZARQO_SPEECH_UNAVAILABLE for a NULL out. */
int32_t zarqo_speech_supported_locales(char** out);

/* ZARQO_SPEECH_OK when the transcriber can transcribe in locale now (nothing is downloaded here);
 * ZARQO_SPEECH_UNAVAILABLE when it cannot serve the locale or its model is not installed;
 * ZARQO_SPEECH_FAILED when it could not be got ready. */
int32_t zarqo_speech_prepare_locale(const char* locale);

/* Transcribes count samples (16 kHz mono, nominally -1.0 to 1.0; louder samples are clipped) in
 * locale and stores the text at *out; it may be empty. No samples, or only zeros, give an empty
 * text without using the transcriber. More than 240,000 samples, a NULL samples pointer with a
 * non-zero count, or a sample that is not finite: ZARQO_SPEECH_FAILED. */
int32_t zarqo_speech_transcribe(const float* samples, uint64_t count, const char* locale,
                                char** out);

/* Releases a text stored by zarqo_speech_supported_locales or zarqo_speech_transcribe. NULL is
 * ignored. */
void zarqo_speech_free(char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZARQO_SPEECH_H */
