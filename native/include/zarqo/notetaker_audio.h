/* The meeting audio session: the microphone and everything the computer plays, recorded at once,
 * converted to 16 kHz mono 32-bit float and handed over in chunks of at most 15 s.
 *
 * A session is created with two callbacks and an opaque context, started and stopped any number
 * of times, and destroyed. Results are small codes; nothing raises an exception.
 *
 * Start codes: 0 capture runs; 1 system-audio capture refused by the system's privacy control;
 * 2 microphone access not authorised; 4 any other failure (also a start from inside a callback);
 * 5 already started, or resources of an earlier run remain; 6 microphone failure; 7 system-audio
 * failure. Stop codes: 0 the run ended cleanly; the code of the run's abort (4, 6 or 7) when one
 * happened since the start; otherwise 4 when something was left unreleased, a last chunk was
 * refused, or the stop was called from inside a callback.
 *
 * Samples callback: one call per chunk, one at a time, from the session's conversion queue;
 * source 0 is the microphone, 1 system audio; 1 <= count <= 240000; start_ms < end_ms and
 * end_ms - start_ms <= 15000, milliseconds since the start of the run. The samples are valid only
 * during the call. Return 0 to take the chunk; anything else refuses it, which aborts a running
 * capture (6 for the microphone, 7 for system audio) or makes the stop answer 4. The last chunks
 * of a run (microphone first) arrive before zarqo_notetaker_audio_stop returns and before the
 * run's failure callback.
 *
 * Failure callback: at most one call per run, with 4, 6 or 7, from the session's lifecycle queue,
 * after the run has been torn down. None follows a failed start, and none once
 * zarqo_notetaker_audio_stop has returned.
 *
 * Threads: every function may be called from any thread. Start, stop and destroy block while the
 * session works; called from inside a callback they refuse (4, 4, and nothing done) instead of
 * waiting for themselves. reject_chunk and is_live only take a lock briefly. Both callbacks must
 * return promptly and must not wait for a thread that is inside start, stop or destroy.
 */
#ifndef ZARQO_NOTETAKER_AUDIO_H
#define ZARQO_NOTETAKER_AUDIO_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The start, stop and failure codes. DEVICE_UNAVAILABLE (3) is part of the vocabulary the core
 * reads; this implementation reports an unusable microphone as MICROPHONE_FAILED. */
#define ZARQO_MEETING_AUDIO_OK 0
#define ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_DENIED 1
#define ZARQO_MEETING_AUDIO_MICROPHONE_DENIED 2
#define ZARQO_MEETING_AUDIO_DEVICE_UNAVAILABLE 3
#define ZARQO_MEETING_AUDIO_FAILED 4
#define ZARQO_MEETING_AUDIO_BUSY 5
#define ZARQO_MEETING_AUDIO_MICROPHONE_FAILED 6
#define ZARQO_MEETING_AUDIO_SYSTEM_AUDIO_FAILED 7

/* The samples callback's sources. */
#define ZARQO_MEETING_SOURCE_MICROPHONE 0
#define ZARQO_MEETING_SOURCE_SYSTEM_AUDIO 1

typedef struct zarqo_notetaker_audio zarqo_notetaker_audio;

typedef int32_t (*zarqo_notetaker_audio_samples_fn)(void* context, uint32_t source,
                                                    const float* samples, uint32_t count,
                                                    uint64_t start_ms, uint64_t end_ms);
typedef void (*zarqo_notetaker_audio_failure_fn)(void* context, int32_t code);

/* A new session, nothing captured yet. context (may be NULL) is handed back unchanged to both
 * callbacks and never read or freed. NULL when a callback is NULL or the session cannot be made. */
zarqo_notetaker_audio* zarqo_notetaker_audio_create(void* context,
                                                    zarqo_notetaker_audio_samples_fn samples,
                                                    zarqo_notetaker_audio_failure_fn failure);

/* Starts a run from the microphone named by microphone (NUL-terminated UTF-8, invalid sequences
 * replaced; copied) or, for NULL, the default input; and from the system's audio. A start code. */
int32_t zarqo_notetaker_audio_start(zarqo_notetaker_audio* session, const char* microphone);

/* Stops the run: no failure callback follows, the last chunks are delivered. A stop code. */
int32_t zarqo_notetaker_audio_stop(zarqo_notetaker_audio* session);

/* The consumer could not take a chunk: aborts the run with ZARQO_MEETING_AUDIO_FAILED. Nothing when
 * it is not running. */
void zarqo_notetaker_audio_reject_chunk(zarqo_notetaker_audio* session);

/* True while the session accepts audio or still holds platform resources. */
bool zarqo_notetaker_audio_is_live(zarqo_notetaker_audio* session);

/* Stops (the code discarded), then frees the session unless it still holds resources; such a
 * session stays allocated for the rest of the process and makes no further callbacks, so the
 * caller keeps its context too. The handle must not be used afterwards. */
void zarqo_notetaker_audio_destroy(zarqo_notetaker_audio* session);

#ifdef __cplusplus
}
#endif

#endif /* ZARQO_NOTETAKER_AUDIO_H */
