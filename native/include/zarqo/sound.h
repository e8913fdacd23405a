/* Interaction sounds: the short cues at the start and the end of a recording. */
#ifndef ZARQO_SOUND_H
#define ZARQO_SOUND_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Plays the start sound ("recording-start", start true) or the stop sound ("recording-stop",
 * start false) at volume 0.2. Returns at once; the sound plays later on the sound thread, in call
 * order. A sound that cannot be played is skipped silently. May be called from any thread. */
void zarqo_play_dictation_sound(bool start);

#ifdef __cplusplus
}
#endif

#endif
