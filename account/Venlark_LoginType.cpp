#include "account/Venlark_LoginType.h"

std::atomic<int32_t> mLoginType{0};
