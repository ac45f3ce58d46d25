// The records exchanged with the publisher's UI library (venlark_sdk_ui.dll). Their layouts are
// the library's interface, byte for byte; the stand-in UI library of the tests includes this
// same header. Layout only: nothing here belongs to the SDK's side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct sdk_ui_callback;
struct sdk_ui_request;

// The page object's table of operations, in slot order. Each receives the object first. The UI
// library calls them on threads of its own.
struct sdk_ui_callback_ops {
    // Slot 0: ends the object; the UI library calls it once and touches the object no more.
    void (*release)(sdk_ui_callback* self);
    // Slot 1: a line the UI library wants logged; either text may be null.
    void (*log)(sdk_ui_callback* self, const char16_t* tag, const char16_t* text);
    // Slot 2: a page call that may be answered; the SDK owns the request from here on.
    void (*js_call_native)(sdk_ui_callback* self, sdk_ui_request* request);
    // Slot 3: a one-way page message; the SDK owns the request from here on.
    void (*js_send_native)(sdk_ui_callback* self, sdk_ui_request* request);
};

// The object that describes a page window. Made by the SDK with every field zero but those an
// opener names; owned by the UI library from show_login_browser on, until it calls slot 0.
struct sdk_ui_callback {
    const sdk_ui_callback_ops* ops;
    int32_t width;     // pixels
    int32_t height;    // pixels
    uint8_t web_page;  // 0 account pages, 1 generic pages
    uint8_t reserved1;
    uint8_t reserved2;
    uint8_t padding[5];
    void* parent_window;                // null, or the game window of a generic page
    char16_t* extra_json;               // heap copy owned by the object, or null
    const char16_t* sub_process_path;   // not owned, or null
    void (*cleanup)(sdk_ui_callback*);  // run by release before the object is freed, or null
    void* ui_context;                   // the UI library's; created null
    // The UI library's; created null. The SDK closes the window with ("close", "").
    void (*ui_command)(void* ui_context, const char16_t* command, const char16_t* argument);
};

// A page call, made and laid out by the UI library (its record may go on past these bytes). The
// SDK reads these four fields and leaves every other byte alone.
struct sdk_ui_request {
    int32_t argc;
    uint8_t ui_private0[20];
    const char16_t** argv;  // argc texts
    // Ends the SDK's use of the record; called exactly once.
    void (*release)(sdk_ui_request* self);
    uint8_t ui_private1[8];
    // May be null. At most once, before release: (1, &json) or (0, null). The text is the
    // SDK's and lives only during the call.
    void (*reply)(sdk_ui_request* self, int code, const char16_t** text);
};

// venlark_sdk_ui.dll's export: shows `url` in a window described by `callback`, which it owns
// from the call on. Its result is not used. It may return at once or when the window closes.
using show_login_browser_fn = void (*)(sdk_ui_callback* callback, const char16_t* url,
                                       const char16_t* language);
inline constexpr const char* kShowLoginBrowserName = "show_login_browser";
inline constexpr const char* kUiLibraryName = "venlark_sdk_ui.dll";

static_assert(std::is_standard_layout_v<sdk_ui_callback> &&
              std::is_trivially_copyable_v<sdk_ui_callback>);
static_assert(sizeof(sdk_ui_callback) == 72);
static_assert(offsetof(sdk_ui_callback, ops) == 0);
static_assert(offsetof(sdk_ui_callback, width) == 8);
static_assert(offsetof(sdk_ui_callback, height) == 12);
static_assert(offsetof(sdk_ui_callback, web_page) == 16);
static_assert(offsetof(sdk_ui_callback, reserved1) == 17);
static_assert(offsetof(sdk_ui_callback, reserved2) == 18);
static_assert(offsetof(sdk_ui_callback, padding) == 19);
static_assert(offsetof(sdk_ui_callback, parent_window) == 24);
static_assert(offsetof(sdk_ui_callback, extra_json) == 32);
static_assert(offsetof(sdk_ui_callback, sub_process_path) == 40);
static_assert(offsetof(sdk_ui_callback, cleanup) == 48);
static_assert(offsetof(sdk_ui_callback, ui_context) == 56);
static_assert(offsetof(sdk_ui_callback, ui_command) == 64);

static_assert(sizeof(sdk_ui_callback_ops) == 4 * sizeof(void*));
static_assert(offsetof(sdk_ui_callback_ops, release) == 0);
static_assert(offsetof(sdk_ui_callback_ops, log) == 8);
static_assert(offsetof(sdk_ui_callback_ops, js_call_native) == 16);
static_assert(offsetof(sdk_ui_callback_ops, js_send_native) == 24);

static_assert(std::is_standard_layout_v<sdk_ui_request>);
static_assert(offsetof(sdk_ui_request, argc) == 0);
static_assert(offsetof(sdk_ui_request, argv) == 24);
static_assert(offsetof(sdk_ui_request, release) == 32);
static_assert(offsetof(sdk_ui_request, reply) == 48);
static_assert(sizeof(sdk_ui_request) == 56);
