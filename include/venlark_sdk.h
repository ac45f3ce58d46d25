/* Public interface of the Venlark PC SDK base library (libvenlark_sdk_base.so).
 *
 * A game loads the library, calls Venlark_Get_Interface (or the two functions directly),
 * hands Venlark_Init its callback table and receives the API table. The message pump and the
 * game's windows are in venlark_platform.h. README.md has the start-up options, the
 * configuration files, the result codes and a troubleshooting table.
 *
 * Texts are zero-terminated UTF-16 with lengths in UTF-16 code units; an empty text is ""
 * with length 0, never null. Texts passed to callbacks are valid only during the call: copy
 * what you keep. Texts the game passes to an entry are copied before it returns. Texts
 * returned by API entries belong to the library. JSON arguments are objects whose values are
 * texts ("rolelv":"12", not "rolelv":12).
 *
 * Threads: callbacks arrive on the library's pool workers, its background_update scheduler,
 * its heartbeat thread, the UI library's and the Lenovo SDK's threads, and on the game's own
 * thread for answers given inside a call; the log slot on any of them. Callbacks must be
 * thread-safe. Call Venlark_Init and Venlark_OnApplicationQuit from one thread of the game,
 * never from inside a callback. */
#ifndef VENLARK_SDK_H
#define VENLARK_SDK_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
typedef wchar_t VenlarkChar;
#define VENLARK_EXPORT __declspec(dllexport)
#define VENLARK_CALL __cdecl
#else
#ifdef __cplusplus
typedef char16_t VenlarkChar;
#else
typedef uint_least16_t VenlarkChar;
#endif
#define VENLARK_EXPORT __attribute__((visibility("default")))
#define VENLARK_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The game's callback table: a header and 22 slots; slot k lies at byte offset 8*k.
 * Venlark_Init copies the first initStructSize bytes (whole fields) and never reads the game's
 * table again. A null slot is never called. A leading int that is always 0 is named zero.
 * "Pool" is a library pool worker, "scheduler" its background_update thread, "caller" the
 * game's thread inside the call that answers. */
typedef struct VenlarkSDKInitStruct {
    int32_t initStructSize;   /* bytes the game filled in: sizeof(VenlarkSDKInitStruct), 184 */
    int32_t interfaceVersion; /* only logged */
    /* 1: every log line, "[tag]message"; level 0 errors, 1 not-implemented notices, 2 the
     * rest. Any thread, sometimes two at once. */
    void(VENLARK_CALL* logCallback)(int level, const VenlarkChar* text, int length);
    /* 2: after slot 4 or slot 5, always, on the same thread: {"code":"0","desc":"",
     * "protocolSwitch":0,"success":"1"} or {"code":"0","desc":"0","protocolSwitch":0,
     * "success":"0"} ("protocolSwitch" is sdk.cfg EnableProtocolPrompt). */
    void(VENLARK_CALL* onInitResult)(const VenlarkChar* json, int length);
    /* 3: a payment failed (pool, scheduler, caller). 100 the request lacks propId/propName,
     * a login or the role ("", propId); 102 the platform refused the order (its description,
     * propId); 106 no pay page can be opened, or no channel loaded ("", propId); -4 the
     * payment failed after the order. */
    void(VENLARK_CALL* onPayResult)(int code, const VenlarkChar* text1, int length1,
                                    const VenlarkChar* text2, int length2);
    /* 4: INIT succeeded (pool); held calls run from now on. */
    void(VENLARK_CALL* onInitSuccess)(void);
    /* 5: INIT failed after five tries (pool, about 7.5 s), or at once on the caller's thread
     * inside Venlark_Init without a main configuration file or an initUrl; the JSON of slot 2. */
    void(VENLARK_CALL* onInitFail)(int zero, const VenlarkChar* json, int length);
    /* 6: a login succeeded, before slot 16: the session token and the user id (pool,
     * scheduler, the UI library's thread). */
    void(VENLARK_CALL* onLoginSuccess)(const VenlarkChar* token, int tokenLength,
                                       const VenlarkChar* userId, int userIdLength);
    /* 7: account switch: flag 1 with two empty texts (Lenovo's SwitchAccount, caller), 0 when
     * a switch failed. */
    void(VENLARK_CALL* onSwitchAccount)(int flag, const VenlarkChar* text1, int length1,
                                        const VenlarkChar* text2, int length2);
    /* 8: a login failed: {"code","desc","message"} (Lenovo: {"message":""}). -1 no channel
     * loaded or the Lenovo SDK failed, -3 quick login without a readable reply (also under
     * PlatformInterfaceVersion 2), -5 the publisher's login reply unreadable, 10 quick login
     * refused, 13 a channel's login check failed, else the platform's errorCode. Pool,
     * scheduler, the UI library's or the Lenovo SDK's thread. */
    void(VENLARK_CALL* onLoginFail)(int code, const VenlarkChar* json, int length);
    /* 9: the user was logged out (Logout; a new login replacing the user). */
    void(VENLARK_CALL* onLogout)(void);
    /* 10 */ void(VENLARK_CALL* reserved10)(void);
    /* 11: {"code","reason","message"}: ExitGame (0, caller), the QQ hall lost (18, or 0 when
     * its link attempt ends), the real-name tip (-1, heartbeat thread). */
    void(VENLARK_CALL* onExitNotice)(int code, const VenlarkChar* json, int length);
    /* 12 */ void(VENLARK_CALL* reserved12)(void);
    /* 13 */ void(VENLARK_CALL* reserved13)(void);
    /* 14: a gift code's result: 0 (the package id, the extendParams given), 111 empty code and
     * 112 empty URL (caller, at once), 113 no readable packageId, -1 no reply, else the
     * platform's reset code (two empty texts). */
    void(VENLARK_CALL* onGiftExchangeResult)(int code, const VenlarkChar* text1, int length1,
                                             const VenlarkChar* text2, int length2);
    /* 15: a Channel_Spreads command's result, the data first and the key second (caller);
     * QQ hall messages under "receive_qqgame_cmd" (the Venlark_Init thread while it pumps). */
    void(VENLARK_CALL* onChannelSpreadsResult)(const VenlarkChar* data, int dataLength,
                                               const VenlarkChar* key, int keyLength);
    /* 16: right after slot 6: {"code":"0","desc":"success","forceIdentityAuthBindSwitch",
     * "identityAuth","success":"1","token","userinfo"}. */
    void(VENLARK_CALL* onLoginResult)(int zero, const VenlarkChar* json, int length);
    /* 17, 18, 19: the results of Register, IdentityAuthentication and GetPROTOCOL (pool; 19
     * on the caller's thread when sdk.cfg EnableProtocolPrompt is 0). */
    void(VENLARK_CALL* onRegisterResult)(int zero, const VenlarkChar* json, int length);
    /* 18 */ void(VENLARK_CALL* onIdentityAuthResult)(int zero, const VenlarkChar* json,
                                                      int length);
    /* 19 */ void(VENLARK_CALL* onProtocolResult)(int zero, const VenlarkChar* json, int length);
    /* 20 */ void(VENLARK_CALL* reserved20)(void);
    /* 21: the game draws a screen: {"usage":"webview_pay","url":...} (open the pay page),
     * {"usage":"ui_venlark_login"} (then call Venlark_LoginEx), {"usage":"ui_anti_addiction",
     * "limit_code","limit_desc"}. Scheduler or pool. */
    void(VENLARK_CALL* onShowGameUI)(int zero, const VenlarkChar* json, int length);
    /* 22 */ void(VENLARK_CALL* reserved22)(void);
} VenlarkSDKInitStruct;

/* The API table returned by Venlark_Init: header {30, 5000}, then 29 entries, fixed for the
 * life of the library. Any thread may call them. Each writes a "[trace]" line while the trace
 * switch is on. Int results: 0 done or queued, -1 refused or invalid input (the reason in the
 * log), -2 the channel failed with an exception. "After INIT": held until INIT succeeded (slot
 * 4), then run on the scheduler; "after login": held until a login succeeded (slot 6). */
typedef struct VenlarkSDKApiTable {
    uint32_t count;   /* 8-byte slots, header included: 30 */
    uint32_t version; /* 5000 */
    /* 1: "5.0.1.110", owned by the library for its life. */
    const VenlarkChar*(VENLARK_CALL* Venlark_GetVersion)(void);
    /* 2: cb bytes (at most 104,857,600) or null; give it back through entry 3. */
    void*(VENLARK_CALL* Venlark_AllocHGlobal)(int cb);
    /* 3: frees a buffer of entry 2 or 16; anything else, or a second call, is ignored. */
    void(VENLARK_CALL* Venlark_FreeHGlobal)(void* buffer);
    /* 4, 5: the "[trace]" lines, and every log line; both on at start. */
    void(VENLARK_CALL* Venlark_SetTraceLog)(bool enabled);
    void(VENLARK_CALL* Venlark_SetLogSwitch)(bool enabled);
    /* 6: after INIT, the channel's login: slots 6 and 16, or slot 8. n is handed to the channel,
     * which ignores it (pass 0). 0 queued; -1 when "disable_sdk_act_log" was set. */
    int(VENLARK_CALL* Venlark_Login)(int n);
    /* 7: after INIT, the channel's logout: slot 9. n is ignored (pass 0). Always 0. */
    int(VENLARK_CALL* Venlark_Logout)(int n);
    /* 8, 9: at once: the user-center and switch-account pages (the publisher's channels;
     * Lenovo's switch answers slot 7 and logs in again). */
    void(VENLARK_CALL* Venlark_GoCenter)(void);
    void(VENLARK_CALL* Venlark_SwitchAccount)(void);
    /* 10: a charge. Texts: the product id, the amount, the currency, the product's name, the
     * quantity, its description, the game's URL (may be ""), and jsonExtendParams: {"roleID",
     * "rolelv","roleviplv","roleName","serverID","gameServerName","Params"}, all texts ("Params"
     * the game's pass-through text, may be ""; the QQ hall also needs "goodsurl"). The channel
     * checks it at once; the order is sent after login (the log says when it is held), then
     * slot 21 or a pay page, slot 3 on failure. 0 queued; -1 refused (no channel: also slot 3,
     * 106, before it returns). */
    int(VENLARK_CALL* Venlark_Pay)(const VenlarkChar* propId, const VenlarkChar* chargeCash,
                                   const VenlarkChar* currencyType, const VenlarkChar* propName,
                                   const VenlarkChar* propCount, const VenlarkChar* propDes,
                                   const VenlarkChar* Gameurl, const VenlarkChar* jsonExtendParams);
    /* 11: after INIT, the role report. type 1 the role was created (event 6), 2 it entered the
     * game (event 7), other values the report only. json: {"roleID","rolelv","roleviplv",
     * "roleName","serverID","gameServerName"}, all six, all texts. */
    void(VENLARK_CALL* Venlark_SetGameInfo)(int type, const VenlarkChar* json);
    /* 12: the trace line only. */
    void(VENLARK_CALL* Venlark_PlayerLevelUp)(int level, const VenlarkChar* text);
    /* 13: a game event: code its log id (kept only when the server's log configuration enables
     * it), type its name, json an object of texts (or null). Stored and uploaded later. */
    void(VENLARK_CALL* Venlark_SendGameInfoLog)(const VenlarkChar* code, const VenlarkChar* type,
                                                const VenlarkChar* json);
    /* 14: attributes sent with statistics: the key/value pair and the members of json (an
     * object of texts); each may be null. */
    void(VENLARK_CALL* Venlark_SetSpecialAttributes)(const VenlarkChar* key,
                                                     const VenlarkChar* value,
                                                     const VenlarkChar* json);
    /* 15: the trace line only. */
    void(VENLARK_CALL* Venlark_CleanSpecAttr)(void);
    /* 16: a configuration value in a new buffer (give it back through entry 3): key "3"
     * serviceId, "4" channelId, "5" channelName, "6" deviceGroupId, "7" vpid, "8" localeId,
     * "9" the service code; "" for other numbers; a key with a letter asks the channel, which
     * answers null. */
    VenlarkChar*(VENLARK_CALL* Venlark_Query_Data)(const VenlarkChar* key,
                                                   const VenlarkChar* param);
    /* 17: at once: the customer-service page. */
    void(VENLARK_CALL* EnterServiceQuestion)(void);
    /* 18: a gift code: slot 14 (at once for an empty code or URL, else after INIT). */
    void(VENLARK_CALL* Venlark_GiftExchange)(const VenlarkChar* giftCode, const VenlarkChar* url,
                                             const VenlarkChar* extendParams);
    /* 19: at once: slot 11 with {"code":0}, plus "reason" and "message" when confirm. */
    void(VENLARK_CALL* Venlark_ExitGame)(bool confirm);
    /* 20: a channel command, answered at once through slot 15: "get_account_bind_list" (the
     * publisher's channels), "send_qqgame_cmd" (QQ hall). jsonExtendParams may be null. */
    void(VENLARK_CALL* Venlark_Channel_Spreads)(const VenlarkChar* key,
                                                const VenlarkChar* jsonExtendParams);
    /* 21: the trace line only. */
    void(VENLARK_CALL* GetNewReplyInfo)(void);
    /* 22: the language ("zh_cn", "en_gb", ...; null: the configured localeId decides). */
    void(VENLARK_CALL* SetLanguage)(const VenlarkChar* locale);
    /* 23: as entry 13. */
    void(VENLARK_CALL* Venlark_SendAnalyticsInfoLog)(const VenlarkChar* code,
                                                     const VenlarkChar* type,
                                                     const VenlarkChar* json);
    /* 24: opens a page: in the UI library's embedded window when windowParamJson is
     * {"cef_browser":"1","GameWindowHwnd":"auto"|"0x..."}, else (http and https only) in the
     * system browser. Both JSON texts may be null. */
    void(VENLARK_CALL* Open_Web_Browser)(const VenlarkChar* url, const VenlarkChar* windowParamJson,
                                         const VenlarkChar* httpHeaderJson);
    /* 25: channel_venlark_login's own form: {"loginName","userPwd"}. 0 the login started, -1
     * otherwise (every other channel). */
    int(VENLARK_CALL* Venlark_LoginEx)(const VenlarkChar* json);
    /* 26: {"loginName","userPwd"}: slot 17. 0 started, -1 refused. */
    int(VENLARK_CALL* Venlark_Register)(const VenlarkChar* json);
    /* 27: {"idType" ("0" the resident identity card),"realName","idNum"}: slot 18. 0 started,
     * -1 refused. */
    int(VENLARK_CALL* IdentityAuthentication)(const VenlarkChar* json);
    /* 28: the agreement versions: slot 19. text is only logged. 0. */
    int(VENLARK_CALL* GetPROTOCOL)(const VenlarkChar* text);
    /* 29: stores the versions the user accepted: {"ConfirmUserAgreementVer",
     * "ConfirmPrivacyAgreementVer"}. 0 stored, -1 refused. */
    int(VENLARK_CALL* ConfirmationProtocol)(const VenlarkChar* json);
} VenlarkSDKApiTable;

typedef VenlarkSDKApiTable*(VENLARK_CALL* VenlarkInitFn)(const VenlarkChar* gameType,
                                                         const VenlarkChar* gameVersion,
                                                         const VenlarkChar* extraVersion,
                                                         const VenlarkChar* jsonParams,
                                                         VenlarkSDKInitStruct* initStruct);
typedef void(VENLARK_CALL* VenlarkQuitFn)(void);

/* The interface block returned by Venlark_Get_Interface: {3, 1000, init, quit}. */
typedef struct VenlarkSDKInterface {
    uint32_t count;
    uint32_t version;
    VenlarkInitFn init;
    VenlarkQuitFn quit;
} VenlarkSDKInterface;

/* Starts the library and returns its API table. gameType: the game's type ("1": a Pay needs a
 * logged-in user); gameVersion and extraVersion: joined into the library's identification
 * strings; jsonParams: the start-up options, a JSON object ("resourcePath",
 * "persistentDataPath", "PackageName", "disable_sdk_act_log", "cef_sub_process",
 * "GameWindowHwnd", "venlark_cfg_file_name", "DebugMode", "LocalMode"; README.md). INIT runs
 * on a pool worker and answers through slot 4 or 5, then slot 2. Without a main configuration
 * file or an initUrl, slots 5 and 2 come on this thread before it returns (the table is still
 * returned). Refusals (null table, size above 184 or negative) return VENLARK_INIT_REFUSED; an
 * option of the wrong JSON type, or threads that cannot start, return null. Call from the
 * game's thread, never from inside a callback. */
VENLARK_EXPORT VenlarkSDKApiTable* VENLARK_CALL Venlark_Init(const VenlarkChar* gameType,
                                                             const VenlarkChar* gameVersion,
                                                             const VenlarkChar* extraVersion,
                                                             const VenlarkChar* jsonParams,
                                                             VenlarkSDKInitStruct* initStruct);
/* Shuts the library down: no log line, no library thread afterwards; held work is dropped.
 * Safe to call twice; Venlark_Init afterwards starts afresh. */
VENLARK_EXPORT void VENLARK_CALL Venlark_OnApplicationQuit(void);
/* The static interface block; callable at any time from any thread. */
VENLARK_EXPORT VenlarkSDKInterface* VENLARK_CALL Venlark_Get_Interface(void);

#define VENLARK_INIT_REFUSED ((VenlarkSDKApiTable*)(~(uintptr_t)0))

#ifdef __cplusplus
}
#endif

#endif /* VENLARK_SDK_H */
