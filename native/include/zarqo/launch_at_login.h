/* Launch at login: the application's own login item, for the settings commands.
 *
 * The login item's state lives in the desktop session, not in the settings; the settings
 * commands report and change it through these two functions. Both are synchronous, keep no
 * state, and may be called from any thread. */
#ifndef ZARQO_LAUNCH_AT_LOGIN_H
#define ZARQO_LAUNCH_AT_LOGIN_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What zarqo_launch_at_login_enabled answers. */
#define ZARQO_LAUNCH_AT_LOGIN_ENABLED 1
#define ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED 0

/* What zarqo_set_launch_at_login answers: the item ended in the wanted state, or it did not. */
#define ZARQO_LAUNCH_AT_LOGIN_SET 0
#define ZARQO_LAUNCH_AT_LOGIN_NOT_SET 1

/* ZARQO_LAUNCH_AT_LOGIN_ENABLED when the login item is enabled; ZARQO_LAUNCH_AT_LOGIN_NOT_ENABLED
 * for every other state. */
int32_t zarqo_launch_at_login_enabled(void);

/* Enables or disables the login item. ZARQO_LAUNCH_AT_LOGIN_SET when the item ends in the wanted
 * state (enabled, or not registered); ZARQO_LAUNCH_AT_LOGIN_NOT_SET otherwise: the system
 * refused, or left it in another state (for example still waiting for the user's approval). An
 * item that is already in the wanted state is left alone. */
int32_t zarqo_set_launch_at_login(bool enabled);

#ifdef __cplusplus
}
#endif

#endif
