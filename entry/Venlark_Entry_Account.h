// The account side of the entry layer: the login start and the game's role report.
#pragma once

class Venlark_Entry_Account {
  public:
    // background_update thread (the queued Login task), once INIT has succeeded. Opens a login
    // attempt (new loginUUID, "BaseSdkLoginStart") and asks the loaded channel to log in.
    static void Venlark_Login(int loginFlag);
    // background_update thread (the queued SetGameInfo task). Keeps the game's role in RoleInfo,
    // records the role event of `type` (1 created, 2 entered) and reports the role with 1005.
    static void Venlark_SetGameInfo(int type, const wchar_t* jsonExtendParams);
    // Any thread: posts the role report (request 1005) to the pool and returns.
    static void SendGameInfo();
};
