/* The on-device speech transcriber for meeting chunks and the language pickers.
 *
 * The locale list names the locales the transcriber supports; preparing a locale makes sure it
 * can transcribe in it now; a transcription turns one buffer of 16 kHz mono samples (at most
 * 240,000, fifteen seconds) into plain text. Dictation does not come through here.
 *
 * Each function blocks the calling thread for at most its time limit (15 s for the list, 120 s
 * for a preparation or a transcription). One call of each function runs at a time in the
 * process: a call while an earlier one of the same function is still running, even one whose
 * caller already gave up, answers 2 at once. Calls of different functions never wait for each
 * other. No error text crosses this boundary and nothing raises an exception.
 *
 * Status: 0 success; 1 unavailable (a NULL required argument, or the transcriber cannot serve
 * the locale now); 2 failure (busy, time limit, unusable samples, a failed transcriber, or a
 * result that could not be copied). Texts are NUL-terminated UTF-8. A text stored at *out
 * belongs to the caller, who passes it to zarqo_speech_free exactly once; with a non-zero
 * status *out is NULL (a transcription refused for a NULL locale leaves *out alone).
 */
#ifndef ZARQO_SPEECH_H
#define ZARQO_SPEECH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Stores the supported locales at *out as a compact JSON array of strings ("en-US"), in the
 * transcriber's order, possibly empty. 1 for a NULL out. */
int32_t zarqo_speech_supported_locales(char** out);

/* 0 when the transcriber can transcribe in locale now (nothing is downloaded here); 1 when it
 * cannot serve the locale or its model is not installed; 2 when it could not be got ready. */
int32_t zarqo_speech_prepare_locale(const char* locale);

/* Transcribes count samples (16 kHz mono, nominally -1.0 to 1.0; louder samples are clipped) in
 * locale and stores the text at *out; it may be empty. No samples, or only zeros, give an empty
 * text without using the transcriber. More than 240,000 samples, a NULL samples pointer with a
 * non-zero count, or a sample that is not finite: 2. */
int32_t zarqo_speech_transcribe(const float* samples, uint64_t count, const char* locale,
                                char** out);

/* Releases a text stored by zarqo_speech_supported_locales or zarqo_speech_transcribe. NULL is
 * ignored. */
void zarqo_speech_free(char* text);

#ifdef __cplusplus
}
#endif

#endif /* ZARQO_SPEECH_H */
