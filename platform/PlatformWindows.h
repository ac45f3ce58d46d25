/* Windows, message queues and timers of the platform stand-in, C-compatible. The part a game
 * calls (the pump and the host windows) lies in include/venlark_platform.h; this header adds
 * the message windows, posted messages and timers that the library uses.
 *
 * Window handles are small integers issued here (never 0), so they fit the 32 bits in which
 * Windows code keeps them. Two kinds of window share one numbering:
 *  - message windows: hidden, owned by the thread that created them; messages posted to them
 *    run on that thread when it pumps. They are never listed by venlark_platform_enum_windows.
 *  - host windows: the game's top-level windows, registered by the host (or a test) in z-order,
 *    topmost first. They receive no messages. */
#ifndef VENLARK_PLATFORM_WINDOWS_H
#define VENLARK_PLATFORM_WINDOWS_H

#include <stdint.h>

/* What a game calls (the pump, host windows) is the public header's. */
#include "include/venlark_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As WM_TIMER: wParam is the timer's id. */
#define VP_MESSAGE_TIMER 0x0113u
/* As WM_USER: the first number free for a window's own messages. */
#define VP_MESSAGE_USER 0x0400u

/* Called on the window's thread from inside venlark_platform_pump_messages. */
typedef intptr_t (*VpWindowProc)(VpWindow window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam);

/* Calling thread: a hidden message window owned by it; 0 when proc is null. The window is
 * destroyed by venlark_platform_destroy_window or when its thread ends. */
VP_C_API VpWindow venlark_platform_create_message_window(VpWindowProc proc);

/* Any thread (as PostMessageW): queues the message for the window's thread. 0 when the window
 * is not a message window that exists. */
VP_C_API int venlark_platform_post_message(VpWindow window, uint32_t message, uintptr_t wParam,
                                           intptr_t lParam);

/* Any thread (as SetTimer / KillTimer): the window receives VP_MESSAGE_TIMER with wParam id
 * every elapse_ms (at least 1) until the timer is killed; setting an id again restarts it. */
VP_C_API int venlark_platform_set_timer(VpWindow window, uintptr_t id, uint32_t elapse_ms);
VP_C_API int venlark_platform_kill_timer(VpWindow window, uintptr_t id);

#ifdef __cplusplus
}
#endif

#endif /* VENLARK_PLATFORM_WINDOWS_H */
