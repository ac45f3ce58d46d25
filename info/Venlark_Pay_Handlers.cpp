#include "info/Venlark_Pay_Handlers.h"

std::atomic<PayResultHandler> mPayResultCallback{nullptr};
std::atomic<PayResultHandler> mPayFailCallback{nullptr};
