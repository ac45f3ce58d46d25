/* A small game host: loads the library the way a game does and walks the main road while its
 * main loop pumps the thread's messages, as a Windows game's message loop would:
 *   Init (slots 4 and 2), Login (slots 6 and 16), SetGameInfo, Pay (slot 21 "webview_pay" with
 *   the pay address, printed and never opened), a game event, Logout (slot 9), quit.
 * Every callback is printed with its slot, its thread and its text; tokens, session ids and
 * device ids are masked. Any step that does not arrive in time, or a failure slot (3, 5, 8),
 * breaks the road and the host exits with 1.
 * Usage: venlark_example_host [path to libvenlark_sdk_base.so] [options JSON] [seconds]
 * The path defaults to the library the host was built against; `seconds` (default 15) bounds
 * each wait. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "venlark_platform.h"
#include "venlark_sdk.h"

static long g_main_thread = 0;

/* Flags set on whichever thread the library calls back, read by the main loop. */
enum {
    SEEN_INIT_SUCCESS,
    SEEN_INIT_RESULT,
    SEEN_LOGIN_SUCCESS,
    SEEN_LOGIN_RESULT,
    SEEN_PAY_PAGE,
    SEEN_LOGOUT,
    SEEN_FAILURE,
    SEEN_COUNT
};
static int g_seen[SEEN_COUNT];

static void mark(int which) {
    __atomic_store_n(&g_seen[which], 1, __ATOMIC_RELEASE);
}
static int seen(int which) {
    return __atomic_load_n(&g_seen[which], __ATOMIC_ACQUIRE);
}

/* UTF-16 to UTF-8 into `out` (at most `capacity` bytes with the terminator). */
static size_t to_utf8(const VenlarkChar* text, int length, char* out, size_t capacity) {
    size_t n = 0;
    int i;
    for (i = 0; i < length && n + 5 < capacity; ++i) {
        unsigned long cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out[n++] = (char)cp;
        } else if (cp < 0x800) {
            out[n++] = (char)(0xC0 | (cp >> 6));
            out[n++] = (char)(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out[n++] = (char)(0xE0 | (cp >> 12));
            out[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (cp & 0x3F));
        } else {
            out[n++] = (char)(0xF0 | (cp >> 18));
            out[n++] = (char)(0x80 | ((cp >> 12) & 0x3F));
            out[n++] = (char)(0x80 | ((cp >> 6) & 0x3F));
            out[n++] = (char)(0x80 | (cp & 0x3F));
        }
    }
    out[n] = '\0';
    return n;
}

/* Masks a value in place: its first two and last two characters stay. */
static void mask_value(char* value, size_t length) {
    size_t i;
    for (i = 2; i + 2 < length; ++i) value[i] = '*';
}

static int is_secret_key(const char* key, size_t length) {
    static const char* const secrets[] = {"token", "session", "deviceuniqueid", "pwd", "password"};
    char lower[64];
    size_t i, k;
    if (length >= sizeof lower) return 0;
    for (i = 0; i < length; ++i) {
        char c = key[i];
        lower[i] = (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c;
    }
    lower[length] = '\0';
    for (k = 0; k < sizeof secrets / sizeof secrets[0]; ++k) {
        if (strstr(lower, secrets[k]) != NULL) return 1;
    }
    return 0;
}

/* Masks the text values of secret-looking JSON keys ("tokenId", "sessionId", ...). */
static void mask_secrets(char* json) {
    char* p = json;
    while ((p = strchr(p, '"')) != NULL) {
        char* key = p + 1;
        char* end = strchr(key, '"');
        char* value;
        char* close;
        if (end == NULL) return;
        value = end + 1;
        while (*value == ' ') ++value;
        if (*value != ':') {
            p = end + 1;
            continue;
        }
        ++value;
        while (*value == ' ') ++value;
        if (*value != '"') {
            p = value;
            continue;
        }
        close = strchr(value + 1, '"');
        if (close == NULL) return;
        if (is_secret_key(key, (size_t)(end - key))) {
            mask_value(value + 1, (size_t)(close - value - 1));
        }
        p = close + 1;
    }
}

/* One line per callback: slot, thread, text. Written under the stream's lock, since
 * callbacks come from several threads. */
static void print_text_line(int slot, const char* what, const VenlarkChar* text, int length,
                            int mask) {
    char buffer[16384];
    long thread = syscall(SYS_gettid);
    flockfile(stdout);
    if (text != NULL) {
        to_utf8(text, length, buffer, sizeof buffer);
        if (mask) mask_secrets(buffer);
    } else {
        buffer[0] = '\0';
    }
    printf("slot %d %s [thread %ld%s]: %s\n", slot, what, thread,
           thread == g_main_thread ? " main" : "", buffer);
    fflush(stdout);
    funlockfile(stdout);
}

static void print_callback(int slot, const char* what, const VenlarkChar* text, int length) {
    print_text_line(slot, what, text, length, 1);
}

static void print_two(int slot, const char* what, int code, const VenlarkChar* t1, int l1,
                      const VenlarkChar* t2, int l2) {
    char head[64];
    char joined[8192];
    char second[4096];
    snprintf(head, sizeof head, "%s code=%d", what, code);
    to_utf8(t1, l1, joined, sizeof joined / 2);
    to_utf8(t2, l2, second, sizeof second);
    strncat(joined, " | ", sizeof joined - strlen(joined) - 1);
    strncat(joined, second, sizeof joined - strlen(joined) - 1);
    mask_secrets(joined);
    flockfile(stdout);
    printf("slot %d %s [thread %ld%s]: %s\n", slot, head, (long)syscall(SYS_gettid),
           syscall(SYS_gettid) == g_main_thread ? " main" : "", joined);
    fflush(stdout);
    funlockfile(stdout);
}

static void on_log(int level, const VenlarkChar* text, int length) {
    char what[32];
    snprintf(what, sizeof what, "log level=%d", level);
    /* The library's own lines are printed as they came: it masks what must not show. */
    print_text_line(1, what, text, length, 0);
}
static void on_init_result(const VenlarkChar* json, int length) {
    print_callback(2, "init result", json, length);
    mark(SEEN_INIT_RESULT);
}
static void on_pay_result(int code, const VenlarkChar* t1, int l1, const VenlarkChar* t2, int l2) {
    print_two(3, "pay result", code, t1, l1, t2, l2);
    mark(SEEN_FAILURE);
}
static void on_init_success(void) {
    print_callback(4, "init success", NULL, 0);
    mark(SEEN_INIT_SUCCESS);
}
static void on_init_fail(int zero, const VenlarkChar* json, int length) {
    (void)zero;
    print_callback(5, "init fail", json, length);
    mark(SEEN_FAILURE);
}
static void on_login_success(const VenlarkChar* token, int tl, const VenlarkChar* uid, int ul) {
    char user[256];
    char masked[256];
    to_utf8(uid, ul, user, sizeof user);
    to_utf8(token, tl, masked, sizeof masked);
    mask_value(masked, strlen(masked));
    flockfile(stdout);
    printf("slot 6 login success [thread %ld%s]: token %s (%d characters), user %s\n",
           (long)syscall(SYS_gettid), syscall(SYS_gettid) == g_main_thread ? " main" : "", masked,
           tl, user);
    fflush(stdout);
    funlockfile(stdout);
    mark(SEEN_LOGIN_SUCCESS);
}
static void on_switch_account(int flag, const VenlarkChar* t1, int l1, const VenlarkChar* t2,
                              int l2) {
    print_two(7, "switch account", flag, t1, l1, t2, l2);
}
static void on_login_fail(int code, const VenlarkChar* j, int l) {
    char what[32];
    snprintf(what, sizeof what, "login fail code=%d", code);
    print_callback(8, what, j, l);
    mark(SEEN_FAILURE);
}
static void on_logout(void) {
    print_callback(9, "logout", NULL, 0);
    mark(SEEN_LOGOUT);
}
static void on_exit_notice(int code, const VenlarkChar* j, int l) {
    char what[32];
    snprintf(what, sizeof what, "exit notice code=%d", code);
    print_callback(11, what, j, l);
}
static void on_gift(int code, const VenlarkChar* t1, int l1, const VenlarkChar* t2, int l2) {
    print_two(14, "gift exchange", code, t1, l1, t2, l2);
}
static void on_spreads(const VenlarkChar* data, int dl, const VenlarkChar* key, int kl) {
    print_two(15, "channel spreads", 0, key, kl, data, dl);
}
static void on_login_result(int c, const VenlarkChar* j, int l) {
    char what[32];
    snprintf(what, sizeof what, "login result code=%d", c);
    print_callback(16, what, j, l);
    mark(SEEN_LOGIN_RESULT);
}
static void on_register(int c, const VenlarkChar* j, int l) {
    (void)c;
    print_callback(17, "register result", j, l);
}
static void on_identity(int c, const VenlarkChar* j, int l) {
    (void)c;
    print_callback(18, "identity result", j, l);
}
static void on_protocol(int c, const VenlarkChar* j, int l) {
    (void)c;
    print_callback(19, "protocol result", j, l);
}
/* Slot 21: the game draws its own screen. For "webview_pay" a game would open the address in
 * its web view; the demo prints it and opens nothing. */
static void on_show_ui(int c, const VenlarkChar* j, int l) {
    char text[4096];
    (void)c;
    print_callback(21, "show game UI", j, l);
    to_utf8(j, l, text, sizeof text);
    if (strstr(text, "\"usage\":\"webview_pay\"") != NULL) {
        const char* url = strstr(text, "\"url\":\"");
        if (url != NULL) {
            const char* start = url + 7;
            const char* end = strchr(start, '"');
            if (end != NULL && end > start) {
                flockfile(stdout);
                printf("pay page address (not opened): %.*s\n", (int)(end - start), start);
                funlockfile(stdout);
                mark(SEEN_PAY_PAGE);
            }
        }
    }
}

/* UTF-8 (ASCII here) to a zero-terminated UTF-16 buffer. */
static void to_utf16(const char* in, VenlarkChar* out, size_t capacity) {
    size_t i = 0;
    for (; in[i] != '\0' && i + 1 < capacity; ++i) out[i] = (VenlarkChar)(unsigned char)in[i];
    out[i] = 0;
}

static long elapsed_ms(const struct timespec* start) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start->tv_sec) * 1000L + (now.tv_nsec - start->tv_nsec) / 1000000L;
}

/* The game's main loop: pumps the thread's messages until every flag of `flags` is set, a
 * failure slot came, or `seconds` are over. 1 when all came. */
static int pump_until(const int* flags, int count, long seconds, const char* step) {
    struct timespec start;
    int i, all;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        venlark_platform_pump_messages(10);
        all = 1;
        for (i = 0; i < count; ++i) all = all && seen(flags[i]);
        if (all) {
            printf("== %s: done in %ld ms\n", step, elapsed_ms(&start));
            fflush(stdout);
            return 1;
        }
        if (seen(SEEN_FAILURE)) {
            printf("== %s: a failure slot came\n", step);
            return 0;
        }
        if (elapsed_ms(&start) > seconds * 1000L) {
            printf("== %s: nothing within %ld s\n", step, seconds);
            return 0;
        }
    }
}

/* Pumps for a short while so that work queued by a call without an answer of its own runs. */
static void pump_for(long ms) {
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (elapsed_ms(&start) < ms) venlark_platform_pump_messages(10);
}

int main(int argc, char** argv) {
    const char* path = argc > 1 && argv[1][0] != '\0' ? argv[1] : VENLARK_EXAMPLE_SDK_LIBRARY;
    const char* options = argc > 2 ? argv[2] : "{}";
    long seconds = argc > 3 ? strtol(argv[3], NULL, 10) : 15;
    int ok = 1;
    g_main_thread = syscall(SYS_gettid);
    if (seconds <= 0) seconds = 15;
    setvbuf(stdout, NULL, _IOLBF, 0);

    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
        return 1;
    }
    VenlarkSDKInterface* (*get_interface)(void) =
        (VenlarkSDKInterface * (*)(void)) dlsym(library, "Venlark_Get_Interface");
    if (get_interface == NULL) {
        fprintf(stderr, "no Venlark_Get_Interface\n");
        return 1;
    }
    VenlarkSDKInterface* block = get_interface();
    printf("interface block: count=%u version=%u\n", block->count, block->version);

    VenlarkSDKInitStruct callbacks;
    memset(&callbacks, 0, sizeof callbacks);
    callbacks.initStructSize = (int32_t)sizeof callbacks;
    callbacks.interfaceVersion = 1;
    callbacks.logCallback = on_log;
    callbacks.onInitResult = on_init_result;
    callbacks.onPayResult = on_pay_result;
    callbacks.onInitSuccess = on_init_success;
    callbacks.onInitFail = on_init_fail;
    callbacks.onLoginSuccess = on_login_success;
    callbacks.onSwitchAccount = on_switch_account;
    callbacks.onLoginFail = on_login_fail;
    callbacks.onLogout = on_logout;
    callbacks.onExitNotice = on_exit_notice;
    callbacks.onGiftExchangeResult = on_gift;
    callbacks.onChannelSpreadsResult = on_spreads;
    callbacks.onLoginResult = on_login_result;
    callbacks.onRegisterResult = on_register;
    callbacks.onIdentityAuthResult = on_identity;
    callbacks.onProtocolResult = on_protocol;
    callbacks.onShowGameUI = on_show_ui;

    VenlarkChar game_type[8], game_version[32], extra_version[32], json[4096];
    to_utf16("1", game_type, 8);
    to_utf16("1.0.0", game_version, 32);
    to_utf16("example", extra_version, 32);
    to_utf16(options, json, 4096);
    printf("options: %s\n", options);

    printf("== Init\n");
    VenlarkSDKApiTable* api = block->init(game_type, game_version, extra_version, json, &callbacks);
    if (api == NULL || api == VENLARK_INIT_REFUSED) {
        fprintf(stderr, "Venlark_Init failed\n");
        block->quit();
        dlclose(library);
        return 1;
    }
    printf("API table: count=%u version=%u\n", api->count, api->version);
    {
        const VenlarkChar* version = api->Venlark_GetVersion();
        char text[128];
        int length = 0;
        while (version[length] != 0) ++length;
        to_utf8(version, length, text, sizeof text);
        printf("library version: %s\n", text);
    }
    {
        const int init_flags[] = {SEEN_INIT_SUCCESS, SEEN_INIT_RESULT};
        ok = pump_until(init_flags, 2, seconds, "Init (slots 4 and 2)");
    }

    if (ok) {
        const int login_flags[] = {SEEN_LOGIN_SUCCESS, SEEN_LOGIN_RESULT};
        printf("== Login (device id, quick login)\n");
        printf("Venlark_Login -> %d\n", api->Venlark_Login(0));
        ok = pump_until(login_flags, 2, seconds, "Login (slots 6 and 16)");
    }
    if (ok) {
        VenlarkChar role[512];
        printf("== SetGameInfo\n");
        to_utf16(
            "{\"roleID\":\"R-1\",\"rolelv\":\"12\",\"roleviplv\":\"1\",\"roleName\":\"Hero\","
            "\"serverID\":\"S-1\",\"gameServerName\":\"Demo server\"}",
            role, 512);
        api->Venlark_SetGameInfo(2, role);
        pump_for(100);
    }
    if (ok) {
        const int pay_flags[] = {SEEN_PAY_PAGE};
        VenlarkChar prop_id[32], cash[16], currency[8], name[32], count[8], des[32], url[8],
            extend[512];
        printf("== Pay (charge order, then the game's pay page)\n");
        to_utf16("gem-60", prop_id, 32);
        to_utf16("6", cash, 16);
        to_utf16("CNY", currency, 8);
        to_utf16("60 gems", name, 32);
        to_utf16("1", count, 8);
        to_utf16("a bag of gems", des, 32);
        to_utf16("", url, 8);
        to_utf16(
            "{\"roleID\":\"R-1\",\"rolelv\":\"12\",\"roleviplv\":\"1\",\"roleName\":\"Hero\","
            "\"serverID\":\"S-1\",\"gameServerName\":\"Demo server\",\"Params\":\"demo\"}",
            extend, 512);
        printf("Venlark_Pay -> %d\n",
               api->Venlark_Pay(prop_id, cash, currency, name, count, des, url, extend));
        ok = pump_until(pay_flags, 1, seconds, "Pay (slot 21 webview_pay)");
    }
    if (ok) {
        /* Log id 10 is one the server's log configuration enables (its default list does):
         * the event waits in the local database and reaches the server with the next upload.
         * An id the server does not enable is dropped. Every value of the JSON is a text. */
        VenlarkChar code[8], type[32], event[128];
        printf("== a game event (log id 10)\n");
        to_utf16("10", code, 8);
        to_utf16("level-up", type, 32);
        to_utf16("{\"level\":\"13\"}", event, 128);
        api->Venlark_SendGameInfoLog(code, type, event);
        pump_for(100);
    }
    if (ok) {
        const int logout_flags[] = {SEEN_LOGOUT};
        printf("== Logout\n");
        printf("Venlark_Logout -> %d\n", api->Venlark_Logout(0));
        ok = pump_until(logout_flags, 1, seconds, "Logout (slot 9)");
    }

    /* Statistics uploads of the last steps get a moment before the quit cuts them short (what
     * it cuts short stays in the database for the next start). */
    pump_for(300);
    printf("quitting\n");
    block->quit();
    dlclose(library);
    printf(ok ? "quit cleanly: the whole road ran\n" : "quit cleanly: the road broke\n");
    return ok ? 0 : 1;
}
