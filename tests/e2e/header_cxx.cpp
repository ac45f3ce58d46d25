// The public headers must compile as C++.
#include <cstddef>

#include "venlark_platform.h"
#include "venlark_sdk.h"

// Pins the sizes and some member offsets of the public structs at compile time, so a layout change
// that would break games already built stops the build.
static_assert(sizeof(VenlarkSDKInitStruct) == 184);
static_assert(offsetof(VenlarkSDKInitStruct, logCallback) == 8);
static_assert(offsetof(VenlarkSDKInitStruct, reserved22) == 176);
static_assert(sizeof(VenlarkSDKApiTable) == 240);
static_assert(offsetof(VenlarkSDKApiTable, Venlark_GetVersion) == 8);
static_assert(offsetof(VenlarkSDKApiTable, ConfirmationProtocol) == 232);
static_assert(sizeof(VenlarkSDKInterface) == 24);

int venlark_header_cxx_probe() {
    return static_cast<int>(sizeof(VenlarkSDKApiTable));
}
