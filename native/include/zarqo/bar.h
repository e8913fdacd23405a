/* The floating bar: its fixed geometry and level mapping, and the bar view that the core drives.
 *
 * Lengths are points with the origin at the bottom left of the bar window and y growing upwards.
 * The geometry and level functions are pure and may be called from any thread. Every function
 * that takes a controller must be called on the main thread and does nothing when the controller
 * is NULL; none reports an error. */
#ifndef ZARQO_BAR_H
#define ZARQO_BAR_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A control of the bar (also the index of its frame): 1 dictation, 2 notetaker, 3 scratchpad,
 * 4 cancel, 5 accept; -1 means none. */
typedef int64_t ZQBarControl;

typedef struct {
  double x, y, width, height;
} ZQBarRect;

typedef struct {
  double width, height;
} ZQBarSize;

typedef struct {
  double x, y;
} ZQBarPoint;

/* Widths of the controls 1 to 3, indexed by control; entry 0 is unused. */
typedef struct {
  double widths[4];
} ZQBarControlWidths;

typedef struct {
  ZQBarSize size;
  ZQBarRect pill;
  ZQBarRect waveform; /* always zero here */
  ZQBarRect controls[3];
} ZQBarLayout;

typedef struct {
  ZQBarSize size;
  ZQBarRect pill; /* always zero here */
  ZQBarRect waveform;
  ZQBarRect cancel;
  ZQBarRect accept;
} ZQBarRecordingLayout;

/* The dictation's phase, as the core sends it to zarqo_velloth_bar_set_state. */
#define ZARQO_BAR_PHASE_IDLE 0
#define ZARQO_BAR_PHASE_RECORDING 1
#define ZARQO_BAR_PHASE_PROCESSING 2
#define ZARQO_BAR_PHASE_ERROR 3

/* How the running recording was started: none while nothing records; held while the function
 * key is held down (the waveform only); free otherwise (with cancel and accept). */
#define ZARQO_BAR_RECORDING_NONE 0
#define ZARQO_BAR_RECORDING_HELD 1
#define ZARQO_BAR_RECORDING_FREE 2

/* The meeting's phase, as the core sends it to zarqo_velloth_bar_set_notetaker_state. */
#define ZARQO_BAR_MEETING_NONE 0
#define ZARQO_BAR_MEETING_RECORDING 1
#define ZARQO_BAR_MEETING_PAUSED 2
#define ZARQO_BAR_MEETING_SAVING 3
#define ZARQO_BAR_MEETING_NEEDS_ATTENTION 4
#define ZARQO_BAR_MEETING_STARTING 5

/* The action codes of the bar's callback (ZQVellothBarCallback). */
#define ZARQO_BAR_ACTION_NEXT_LANGUAGE 1
#define ZARQO_BAR_ACTION_TOGGLE_DICTATION 2
#define ZARQO_BAR_ACTION_CANCEL_RECORDING 3
#define ZARQO_BAR_ACTION_ACCEPT_RECORDING 4
#define ZARQO_BAR_ACTION_SELECT_LANGUAGE 5
#define ZARQO_BAR_ACTION_NONE 6
#define ZARQO_BAR_ACTION_HUB_LANGUAGE_SETTINGS 7
#define ZARQO_BAR_ACTION_TOGGLE_SCRATCHPAD 8
#define ZARQO_BAR_ACTION_OPEN_NOTETAKER_NOTE 9
#define ZARQO_BAR_ACTION_PAUSE_MEETING 10
#define ZARQO_BAR_ACTION_STOP_MEETING 11
#define ZARQO_BAR_ACTION_RESUME_MEETING 12

/* The layout of the expanded (224 x 76) or collapsed (40 x 10) bar with the built-in control
 * widths {32, 48, 32, 32}. */
ZQBarLayout zarqo_velloth_bar_layout(bool expanded);
/* The same with other control widths; `widths` must not be NULL. */
ZQBarLayout zarqo_velloth_bar_layout_with_control_widths(bool expanded,
                                                         const ZQBarControlWidths* widths);
/* The recording layout for a recording mode (ZARQO_BAR_RECORDING_HELD: waveform only;
 * ZARQO_BAR_RECORDING_FREE: with cancel and accept). */
ZQBarRecordingLayout zarqo_velloth_bar_recording_layout(uint8_t mode);
/* The visual level 0..1 of a reading (linear rms and peak; negative and NaN count as 0). */
double zarqo_velloth_bar_visual_level(float rms, float peak);

/* The bar view's action callback: a ZARQO_BAR_ACTION_ code, a payload (always NULL from the bar)
 * and the context given at install. Called on the main thread; must return promptly and must not
 * call back into the bar. */
typedef void (*ZQVellothBarCallback)(uint32_t code, const char* payload, void* context);

/* The bar window with what the view needs of the platform (made by the application). */
typedef struct ZQVellothBarPanel ZQVellothBarPanel;
typedef struct ZQVellothBarController ZQVellothBarController;

/* Puts the bar view into the panel and prepares the window (40 x 10, clicks passing through).
 * Answers the controller, owned by the caller and kept for the process's life, or NULL when the
 * panel is NULL or its window is gone. The panel must outlive the controller. */
ZQVellothBarController* zarqo_velloth_bar_install(ZQVellothBarPanel* panel,
                                                  ZQVellothBarCallback callback, void* context);
/* The dictation state; the language state (JSON text, NULL for none) is accepted and unused. */
void zarqo_velloth_bar_set_state(ZQVellothBarController* controller, const char* language_state,
                                 uint8_t phase, uint8_t recording_mode, bool reduce_motion);
/* One level reading (linear 0..1); dropped while nothing records. */
void zarqo_velloth_bar_set_level(ZQVellothBarController* controller, float rms, float peak);
/* The meeting's phase and elapsed time. */
void zarqo_velloth_bar_set_notetaker_state(ZQVellothBarController* controller, uint8_t phase,
                                           uint64_t elapsed_ms);
/* Shows the window above everything else, or hides it. */
void zarqo_velloth_bar_set_visible(ZQVellothBarController* controller, bool visible);
/* Detaches the view from its window; the controller stays valid and does nothing more. */
void zarqo_velloth_bar_destroy(ZQVellothBarController* controller);

#ifdef __cplusplus
}
#endif

#endif
