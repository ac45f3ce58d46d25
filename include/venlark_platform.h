/* What a game calls of the platform layer (libvenlark_platform.so), the library that stands in
 * for the parts of Windows the SDK uses. Link it as a Windows game links the system libraries
 * (-lvenlark_platform); the SDK itself finds it beside itself.
 *
 * The message pump: the SDK runs some of its work on the thread that called Venlark_Init, as a
 * Windows library does through a hidden message window (the QQ game hall's events, slots 11
 * and 15). That work runs only while that thread pumps: call venlark_platform_pump_messages
 * from the game's main loop, as a Windows game's message loop would. Other channels need no
 * pump; pumping is harmless for them.
 *
 * Host windows: the game's top-level windows, registered by the game in z-order, topmost first,
 * so that the SDK can find them ("GameWindowHwnd": "auto" of Open_Web_Browser takes the first
 * window of the process) and show, hide or raise them as it would with ShowWindow and
 * SetWindowPos. They receive no messages. Window handles are small integers (never 0).
 *
 * C99 and C++. */
#ifndef VENLARK_PLATFORM_H
#define VENLARK_PLATFORM_H

#include <stdint.h>

#if defined(__GNUC__)
#define VP_C_API __attribute__((visibility("default")))
#else
#define VP_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t VpWindow;

/* Stand-ins for GetCurrentThreadId and GetCurrentProcessId. Any thread. */
VP_C_API uint32_t venlark_platform_current_thread_id(void);
VP_C_API uint32_t venlark_platform_current_process_id(void);

/* Calling thread: runs the messages of the thread's queue that are there when it starts (posted
 * messages in order, then timers that are due). When none is ready it first waits up to
 * wait_ms for one. Returns the number of messages dispatched. A host calls it from its main
 * loop; it may be called again from inside a window procedure. */
VP_C_API int venlark_platform_pump_messages(uint32_t wait_ms);

/* Host windows. register: any thread; the window goes below those already registered and
 * belongs to process_id (0: the calling process) and to the calling thread. */
VP_C_API VpWindow venlark_platform_register_window(uint32_t process_id);

/* Owner thread of a message window, any thread for a host window (as DestroyWindow). Drops the
 * window's queued messages and timers. 0 when the window does not exist or, for a message
 * window, when called on another thread. */
VP_C_API int venlark_platform_destroy_window(VpWindow window);

/* Calls proc for each host window, topmost first, until it returns 0 (as EnumWindows). The
 * list is copied first, so proc may register or destroy windows. Returns 1 when the walk
 * ended by itself, 0 when proc stopped it. */
typedef int (*VpEnumWindowsProc)(VpWindow window, intptr_t lParam);
VP_C_API int venlark_platform_enum_windows(VpEnumWindowsProc proc, intptr_t lParam);

/* As GetWindowThreadProcessId: the window's thread id, and its process id in *process_id when
 * that is not null; 0 (and 0 in *process_id) for a window that does not exist. */
VP_C_API uint32_t venlark_platform_get_window_thread_process_id(VpWindow window,
                                                                uint32_t* process_id);

/* Host windows' show state and z-order band, as ShowWindow and SetWindowPos change them. Only
 * the values the library uses are known; positions and sizes are not kept. Any thread. */
#define VP_SW_HIDE 0
#define VP_SW_SHOW 5
#define VP_HWND_TOPMOST ((intptr_t)-1)
#define VP_HWND_NOTOPMOST ((intptr_t)-2)
#define VP_SWP_NOSIZE 0x0001u
#define VP_SWP_NOMOVE 0x0002u
/* Returns whether the window was visible before (as ShowWindow); 0 for an unknown window. */
VP_C_API int venlark_platform_show_window(VpWindow window, int command);
/* 1 when the window exists; insert_after VP_HWND_TOPMOST or VP_HWND_NOTOPMOST sets the band. */
VP_C_API int venlark_platform_set_window_pos(VpWindow window, intptr_t insert_after, int x, int y,
                                             int cx, int cy, uint32_t flags);
/* What the host windows' state is now: 1 visible (the default) or topmost, 0 not, -1 for an
 * unknown window. */
VP_C_API int venlark_platform_window_visible(VpWindow window);
VP_C_API int venlark_platform_window_topmost(VpWindow window);

#ifdef __cplusplus
}
#endif

#endif /* VENLARK_PLATFORM_H */
