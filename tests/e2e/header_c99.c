/* The public headers must compile as plain C99. */
#include "venlark_platform.h"
#include "venlark_sdk.h"

typedef char venlark_init_struct_is_184_bytes[sizeof(VenlarkSDKInitStruct) == 184 ? 1 : -1];
typedef char venlark_api_table_is_240_bytes[sizeof(VenlarkSDKApiTable) == 240 ? 1 : -1];
typedef char venlark_interface_is_24_bytes[sizeof(VenlarkSDKInterface) == 24 ? 1 : -1];

int venlark_header_c99_probe(void) {
    return (int)sizeof(VenlarkSDKInitStruct);
}
