// What the Lenovo game SDK library ("PCGameSDK.dll") offers the channel: a start with a login
// callback and a login request. Wide texts are UTF-16 (char16_t here, wchar_t on Windows),
// zero-terminated.
#pragma once

extern "C" {

// Called by the Lenovo SDK on a thread of its own with the login result's JSON text; answers
// true.
using LGSDKLoginCallback = bool (*)(const char16_t* json);
using LGSDKInitFn = int (*)(LGSDKLoginCallback callback);
using LGSDKLoginFn = int (*)(const char16_t* json);
}

inline constexpr const char* kLenovoSdkLibrary = "PCGameSDK.dll";
inline constexpr const char* kLGSDKInitName = "LGSDKInit";
inline constexpr const char* kLGSDKLoginName = "LGSDKLogin";
