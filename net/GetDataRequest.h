// The record a caller hands to Venlark_GetData::getdata, and the request codes.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "core/Venlark_Json.h"

// Input for one request. GetHttpData passes it to the body builders that take a record; the other
// builders never see it.
struct GetDataRequest {
    // May exceed the number of init URLs, since the list is used in a circle.
    int32_t request_num = 0;  // INIT only: the try, which picks the init URL
    std::wstring userPlatformId;
    std::wstring usage;  // "bind" or "login"; read by the sender's reply handling only
    std::map<std::wstring, std::wstring> params;
    std::map<std::wstring, Json> jsonParams;
};

// Each code needs a row in routes() in GetHttpData.cpp; a code without one is answered with an
// empty string and nothing is sent.
enum RequestCode : int {
    INIT = 1000,
    SDK_UPGRADE = 1001,
    GET_CHARGE_INFO = 1002,
    GIFT_EXCHANGE = 1003,
    ORDER_QUERY = 1004,
    USER_ROLE_INFO = 1005,
    AGREEMENT_VERSION = 1006,
    THIRD_CHECK_REALNAME_LIMIT = 1007,
    THIRD_HIDDEN_LOGIN = 1008,
    HEARTBEAT = 1009,
    // Under version 2 this differs from HEARTBEAT only in the type its body is built with, "0"
    // instead of "1".
    HEARTBEAT_TYPE0 = 1010,
    CREATE_RANDOM_DEVICE_ID = 1012,
    LOGIN = 1014,
    PHONE_ONE_CLICK_LOGIN = 1015,
    TOKEN_LOGIN = 1016,
    SPEEDY_LOGIN = 1017,
    USER_NAME_REGISTER = 1018,
    SEND_LOGIN_VERIFY_CODE = 1019,
    VERIFY_CODE_LOGIN = 1020,
    FORGET_PWD_GET_USER_INFO = 1021,
    SEND_RESET_PWD_VERIFY_CODE = 1022,
    FORGET_PWD_RESET_PWD = 1023,
    FORGET_PWD_VALIDATE_VERIFY_CODE = 1024,
    IDENTITY_AUTH = 1025,
    ACTIVATE_USER = 1026,
    // Unlike AGREEMENT_VERSION, this one is sent unsealed and to an endpoint of its own.
    QUERY_AGREEMENT_VERSION = 1028,
    QUICK_LOGIN = 1029,
    QUICK_LOGIN_BIND = 10049,
    QUICK_LOGIN_BY_OPEN_ID = 10050,
    GET_DEVICE_UNIQUE_ID = 10052,
    INTERFACE_0064 = 10064,
    QUICK_LOGIN_UNBIND = 10067,
    EMAIL_SEND_VERIFY_CODE = 10073,
    QUICK_LOGIN_EMAIL_BIND = 10074,
    QUICK_LOGIN_EMAIL_UNBIND = 10075,
    QUICK_LOGIN_BY_EMAIL_ACCOUNT = 10076,
    EMAIL_MODIFY_PASSWORD = 10077,
    REQUEST_WEB_AUTH_URL = 10078,
    START_REQUEST_WEB_AUTH = 10079,
    QQGAME_LOGIN_CHECK = 30028,
};
