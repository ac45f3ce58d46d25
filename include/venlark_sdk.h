/* Public interface of the Venlark PC SDK base library.
 *
 * A game loads the library, calls Venlark_Get_Interface (or the two functions directly),
 * hands Venlark_Init its callback table and receives the API table. Texts are zero-terminated
 * UTF-16 with lengths in UTF-16 code units. Texts passed to callbacks are valid only during the
 * call; texts returned by API entries belong to the library. */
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
 * A null slot is never called. A leading int that is "always 0" is marked zero. */
typedef struct VenlarkSDKInitStruct {
    int32_t initStructSize; /* bytes the game filled in: at most 184 */
    int32_t interfaceVersion;
    /* 1 */ void(VENLARK_CALL* logCallback)(int level, const VenlarkChar* text, int length);
    /* 2 */ void(VENLARK_CALL* onInitResult)(const VenlarkChar* json, int length);
    /* 3 */ void(VENLARK_CALL* onPayResult)(int code, const VenlarkChar* text1, int length1,
                                            const VenlarkChar* text2, int length2);
    /* 4 */ void(VENLARK_CALL* onInitSuccess)(void);
    /* 5 */ void(VENLARK_CALL* onInitFail)(int zero, const VenlarkChar* json, int length);
    /* 6 */ void(VENLARK_CALL* onLoginSuccess)(const VenlarkChar* token, int tokenLength,
                                               const VenlarkChar* userId, int userIdLength);
    /* 7 */ void(VENLARK_CALL* onSwitchAccount)(int flag, const VenlarkChar* text1, int length1,
                                                const VenlarkChar* text2, int length2);
    /* 8 */ void(VENLARK_CALL* onLoginFail)(int code, const VenlarkChar* json, int length);
    /* 9 */ void(VENLARK_CALL* onLogout)(void);
    /* 10 */ void(VENLARK_CALL* reserved10)(void);
    /* 11 */ void(VENLARK_CALL* onExitNotice)(int code, const VenlarkChar* json, int length);
    /* 12 */ void(VENLARK_CALL* reserved12)(void);
    /* 13 */ void(VENLARK_CALL* reserved13)(void);
    /* 14 */ void(VENLARK_CALL* onGiftExchangeResult)(int code, const VenlarkChar* text1,
                                                      int length1, const VenlarkChar* text2,
                                                      int length2);
    /* 15 */ void(VENLARK_CALL* onChannelSpreadsResult)(const VenlarkChar* data, int dataLength,
                                                        const VenlarkChar* key, int keyLength);
    /* 16 */ void(VENLARK_CALL* onLoginResult)(int zero, const VenlarkChar* json, int length);
    /* 17 */ void(VENLARK_CALL* onRegisterResult)(int zero, const VenlarkChar* json, int length);
    /* 18 */ void(VENLARK_CALL* onIdentityAuthResult)(int zero, const VenlarkChar* json,
                                                      int length);
    /* 19 */ void(VENLARK_CALL* onProtocolResult)(int zero, const VenlarkChar* json, int length);
    /* 20 */ void(VENLARK_CALL* reserved20)(void);
    /* 21 */ void(VENLARK_CALL* onShowGameUI)(int zero, const VenlarkChar* json, int length);
    /* 22 */ void(VENLARK_CALL* reserved22)(void);
} VenlarkSDKInitStruct;

/* The API table returned by Venlark_Init: header {30, 5000}, then 29 entries. */
typedef struct VenlarkSDKApiTable {
    uint32_t count;   /* 8-byte slots, header included: 30 */
    uint32_t version; /* 5000 */
    /* 1 */ const VenlarkChar*(VENLARK_CALL* Venlark_GetVersion)(void);
    /* 2 */ void*(VENLARK_CALL* Venlark_AllocHGlobal)(int cb);
    /* 3 */ void(VENLARK_CALL* Venlark_FreeHGlobal)(void* buffer);
    /* 4 */ void(VENLARK_CALL* Venlark_SetTraceLog)(bool enabled);
    /* 5 */ void(VENLARK_CALL* Venlark_SetLogSwitch)(bool enabled);
    /* 6 */ int(VENLARK_CALL* Venlark_Login)(int n);
    /* 7 */ int(VENLARK_CALL* Venlark_Logout)(int n);
    /* 8 */ void(VENLARK_CALL* Venlark_GoCenter)(void);
    /* 9 */ void(VENLARK_CALL* Venlark_SwitchAccount)(void);
    /* 10 */ int(VENLARK_CALL* Venlark_Pay)(
        const VenlarkChar* propId, const VenlarkChar* chargeCash, const VenlarkChar* currencyType,
        const VenlarkChar* propName, const VenlarkChar* propCount, const VenlarkChar* propDes,
        const VenlarkChar* Gameurl, const VenlarkChar* jsonExtendParams);
    /* 11 */ void(VENLARK_CALL* Venlark_SetGameInfo)(int type, const VenlarkChar* json);
    /* 12 */ void(VENLARK_CALL* Venlark_PlayerLevelUp)(int level, const VenlarkChar* text);
    /* 13 */ void(VENLARK_CALL* Venlark_SendGameInfoLog)(const VenlarkChar* code,
                                                         const VenlarkChar* type,
                                                         const VenlarkChar* json);
    /* 14 */ void(VENLARK_CALL* Venlark_SetSpecialAttributes)(const VenlarkChar* key,
                                                              const VenlarkChar* value,
                                                              const VenlarkChar* json);
    /* 15 */ void(VENLARK_CALL* Venlark_CleanSpecAttr)(void);
    /* 16: the returned buffer goes back through Venlark_FreeHGlobal */
    /* 16 */ VenlarkChar*(VENLARK_CALL* Venlark_Query_Data)(const VenlarkChar* key,
                                                            const VenlarkChar* param);
    /* 17 */ void(VENLARK_CALL* EnterServiceQuestion)(void);
    /* 18 */ void(VENLARK_CALL* Venlark_GiftExchange)(const VenlarkChar* giftCode,
                                                      const VenlarkChar* url,
                                                      const VenlarkChar* extendParams);
    /* 19 */ void(VENLARK_CALL* Venlark_ExitGame)(bool confirm);
    /* 20 */ void(VENLARK_CALL* Venlark_Channel_Spreads)(const VenlarkChar* key,
                                                         const VenlarkChar* jsonExtendParams);
    /* 21 */ void(VENLARK_CALL* GetNewReplyInfo)(void);
    /* 22 */ void(VENLARK_CALL* SetLanguage)(const VenlarkChar* locale);
    /* 23 */ void(VENLARK_CALL* Venlark_SendAnalyticsInfoLog)(const VenlarkChar* code,
                                                              const VenlarkChar* type,
                                                              const VenlarkChar* json);
    /* 24 */ void(VENLARK_CALL* Open_Web_Browser)(const VenlarkChar* url,
                                                  const VenlarkChar* windowParamJson,
                                                  const VenlarkChar* httpHeaderJson);
    /* 25 */ int(VENLARK_CALL* Venlark_LoginEx)(const VenlarkChar* json);
    /* 26 */ int(VENLARK_CALL* Venlark_Register)(const VenlarkChar* json);
    /* 27 */ int(VENLARK_CALL* IdentityAuthentication)(const VenlarkChar* json);
    /* 28 */ int(VENLARK_CALL* GetPROTOCOL)(const VenlarkChar* text);
    /* 29 */ int(VENLARK_CALL* ConfirmationProtocol)(const VenlarkChar* json);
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

/* Starts the library and returns its API table. Refusals (null table, size above 184 or
 * negative) return the pointer with all bits set; a failure of the start-up returns null.
 * Call from the game's thread, never from inside a callback. */
VENLARK_EXPORT VenlarkSDKApiTable* VENLARK_CALL Venlark_Init(const VenlarkChar* gameType,
                                                             const VenlarkChar* gameVersion,
                                                             const VenlarkChar* extraVersion,
                                                             const VenlarkChar* jsonParams,
                                                             VenlarkSDKInitStruct* initStruct);
/* Shuts the library down: no log line, no library thread afterwards. Safe to call twice. */
VENLARK_EXPORT void VENLARK_CALL Venlark_OnApplicationQuit(void);
/* The static interface block; callable at any time from any thread. */
VENLARK_EXPORT VenlarkSDKInterface* VENLARK_CALL Venlark_Get_Interface(void);

#define VENLARK_INIT_REFUSED ((VenlarkSDKApiTable*)(~(uintptr_t)0))

#ifdef __cplusplus
}
#endif

#endif /* VENLARK_SDK_H */
