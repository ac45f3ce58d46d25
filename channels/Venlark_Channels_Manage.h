// The loaded channel and the forwarders through which the library reaches it. Each forwarder
// turns a missing channel and an escaping exception into its fixed result and log line, and
// runs the channel's operation on the calling thread.
#pragma once

#include <string>

#include "channels/channel_sdk_interface.h"
#include "core/Venlark_Json.h"

class Venlark_Channels_Manage {
  public:
    // Game's thread, inside the start-up. Under mSdkMutex, the factory of `channelName` makes
    // or returns its adapter, which becomes p_channel_sdk_interface; a name the registry does
    // not hold is logged and leaves the pointer as it was. The caller then asks checkAndLog and
    // calls Channel_Init. A factory's exception reaches the caller.
    static void Load(const std::wstring& channelName);

    // Any thread. True when a channel is loaded; otherwise writes the "faild" line (level 0,
    // no tag) and returns false.
    static bool checkAndLog();
    // Any thread: the loaded channel, or null after checkAndLog's line. For the direct slot
    // calls of start-up, shutdown and the heartbeat, which read the pointer once this way.
    static channel_sdk_interface* checkedChannel();
    // Game's thread (quit): the channel stays loaded, but until the next Load every reader
    // here finds none, as before the first start-up.
    static void Released();

    // Forwarders: no channel -> the first value, exception -> the second. Without a channel
    // ever loaded (not one released by quit), Login also reports the login failure (slot 8,
    // -1) on its caller's thread and Channel_Pay_Prepare pay result 106 (slot 3) on the game's.
    static int Venlark_Login(int loginFlag);              // slot 4; -1, -2
    static int Venlark_Logout(int flag);                  // slot 6; -1, -2
    static int Venlark_LoginEx(const wchar_t* json_str);  // slot 5; -1, -2
    static void Venlark_GoCenter();                       // slot 8
    static void Venlark_SwitchAccount();                  // slot 9
    static int Channel_Pay_Prepare(Venlark_Pay_Context* context,
                                   const Json& jsonParams);           // slot 10; -1, -2
    static int Venlark_Pay(Venlark_Pay_Context* context);             // slot 11; -1, -2
    static bool Venlark_SetSpecialAttributes(const Json& orderData);  // slot 17; true, false
    static void EnterServiceQuestion();                               // slot 19
    static int Venlark_Channel_Spreads(const wchar_t* key,
                                       const wchar_t* jsonExtendParams);  // slot 18; -1, -1
};
