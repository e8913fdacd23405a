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

/* 1 when the login item is enabled; 0 for every other state. */
int32_t zarqo_launch_at_login_enabled(void);

/* Enables or disables the login item. 0 when the item ends in the wanted state (enabled, or not
 * registered), 1 otherwise: the system refused, or left it in another state (for example still
 * waiting for the user's approval). An item that is already in the wanted state is left alone. */
int32_t zarqo_set_launch_at_login(bool enabled);

#ifdef __cplusplus
}
#endif

#endif
