/* A small game host: loads the library the way a game does, calls the three exports, prints
 * every callback it receives with its slot, waits for the INIT result and quits cleanly.
 * Usage: venlark_example_host <path to libvenlark_sdk_base.so> [options JSON] [seconds]
 * The host waits at most `seconds` (default 15) for the INIT result; 0 only pumps briefly. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "platform/PlatformWindows.h"
#include "venlark_sdk.h"

/* Prints UTF-16 text as UTF-8. */
static void print_text(const VenlarkChar* text, int length) {
    int i;
    for (i = 0; i < length; ++i) {
        unsigned long cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            putchar((int)cp);
        } else if (cp < 0x800) {
            putchar((int)(0xC0 | (cp >> 6)));
            putchar((int)(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            putchar((int)(0xE0 | (cp >> 12)));
            putchar((int)(0x80 | ((cp >> 6) & 0x3F)));
            putchar((int)(0x80 | (cp & 0x3F)));
        } else {
            putchar((int)(0xF0 | (cp >> 18)));
            putchar((int)(0x80 | ((cp >> 12) & 0x3F)));
            putchar((int)(0x80 | ((cp >> 6) & 0x3F)));
            putchar((int)(0x80 | (cp & 0x3F)));
        }
    }
}

/* Callbacks come from several threads; each line is written under the stream's lock. */
static void on_log(int level, const VenlarkChar* text, int length) {
    flockfile(stdout);
    printf("slot 1 log level=%d: ", level);
    print_text(text, length);
    putchar('\n');
    funlockfile(stdout);
}
/* Set by slot 2 on whichever thread the library calls it. */
static int g_init_result_seen = 0;

static void on_init_result(const VenlarkChar* json, int length) {
    flockfile(stdout);
    printf("slot 2 init result: ");
    print_text(json, length);
    putchar('\n');
    fflush(stdout);
    funlockfile(stdout);
    __atomic_store_n(&g_init_result_seen, 1, __ATOMIC_RELEASE);
}
static void on_pay_result(int code, const VenlarkChar* t1, int l1, const VenlarkChar* t2, int l2) {
    printf("slot 3 pay result code=%d: ", code);
    print_text(t1, l1);
    printf(" | ");
    print_text(t2, l2);
    putchar('\n');
}
static void on_init_success(void) {
    printf("slot 4 init success\n");
}
static void on_init_fail(int zero, const VenlarkChar* json, int length) {
    flockfile(stdout);
    printf("slot 5 init fail (%d): ", zero);
    print_text(json, length);
    putchar('\n');
    funlockfile(stdout);
}
static void on_login_success(const VenlarkChar* token, int tl, const VenlarkChar* uid, int ul) {
    (void)token;
    printf("slot 6 login success: token of %d characters, user ", tl);
    print_text(uid, ul);
    putchar('\n');
}
static void on_switch_account(int flag, const VenlarkChar* t1, int l1, const VenlarkChar* t2,
                              int l2) {
    printf("slot 7 switch account flag=%d: ", flag);
    print_text(t1, l1);
    printf(" | ");
    print_text(t2, l2);
    putchar('\n');
}
static void on_code_json(const char* name, int code, const VenlarkChar* json, int length) {
    flockfile(stdout);
    printf("%s code=%d: ", name, code);
    print_text(json, length);
    putchar('\n');
    funlockfile(stdout);
}
static void on_login_fail(int c, const VenlarkChar* j, int l) {
    on_code_json("slot 8 login fail", c, j, l);
}
static void on_logout(void) {
    printf("slot 9 logout\n");
}
static void on_exit_notice(int c, const VenlarkChar* j, int l) {
    on_code_json("slot 11 exit notice", c, j, l);
}
static void on_gift(int code, const VenlarkChar* t1, int l1, const VenlarkChar* t2, int l2) {
    printf("slot 14 gift exchange code=%d: ", code);
    print_text(t1, l1);
    printf(" | ");
    print_text(t2, l2);
    putchar('\n');
}
static void on_spreads(const VenlarkChar* data, int dl, const VenlarkChar* key, int kl) {
    printf("slot 15 channel spreads key=");
    print_text(key, kl);
    printf(": ");
    print_text(data, dl);
    putchar('\n');
}
static void on_login_result(int c, const VenlarkChar* j, int l) {
    on_code_json("slot 16 login result", c, j, l);
}
static void on_register(int c, const VenlarkChar* j, int l) {
    on_code_json("slot 17 register result", c, j, l);
}
static void on_identity(int c, const VenlarkChar* j, int l) {
    on_code_json("slot 18 identity result", c, j, l);
}
static void on_protocol(int c, const VenlarkChar* j, int l) {
    on_code_json("slot 19 protocol result", c, j, l);
}
static void on_show_ui(int c, const VenlarkChar* j, int l) {
    on_code_json("slot 21 show game UI", c, j, l);
}

/* ASCII to a zero-terminated UTF-16 buffer. */
static void to_utf16(const char* in, VenlarkChar* out, size_t capacity) {
    size_t i = 0;
    for (; in[i] != '\0' && i + 1 < capacity; ++i) out[i] = (VenlarkChar)(unsigned char)in[i];
    out[i] = 0;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "./libvenlark_sdk_base.so";
    const char* options = argc > 2 ? argv[2] : "{}";
    long seconds = argc > 3 ? strtol(argv[3], NULL, 10) : 15;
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
    fflush(stdout);

    VenlarkSDKApiTable* api = block->init(game_type, game_version, extra_version, json, &callbacks);
    if (api == NULL || api == VENLARK_INIT_REFUSED) {
        fprintf(stderr, "Venlark_Init failed\n");
        block->quit();
        dlclose(library);
        return 1;
    }
    printf("API table: count=%u version=%u\n", api->count, api->version);
    const VenlarkChar* version = api->Venlark_GetVersion();
    int length = 0;
    while (version[length] != 0) ++length;
    printf("library version: ");
    print_text(version, length);
    putchar('\n');

    /* A game's main loop: pump the thread's messages, so that work the library posts to this
     * thread runs here, until the INIT result came (or the wait is over). */
    long wait_ms = seconds > 0 ? seconds * 1000L : 200L;
    struct timespec start, now;
    clock_gettime(CLOCK_MONOTONIC, &start);
    do {
        venlark_platform_pump_messages(10);
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (seconds > 0 && __atomic_load_n(&g_init_result_seen, __ATOMIC_ACQUIRE)) break;
    } while ((now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L <
             wait_ms);
    if (seconds > 0 && !__atomic_load_n(&g_init_result_seen, __ATOMIC_ACQUIRE)) {
        printf("no INIT result within %ld s\n", seconds);
    }

    printf("quitting\n");
    fflush(stdout);
    block->quit();
    dlclose(library);
    printf("quit cleanly\n");
    return 0;
}
