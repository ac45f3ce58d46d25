#include "account/Venlark_Account_HeartBeat.h"

#include "core/Venlark_Log.h"

void Venlark_Account_HeartBeat::stopHeartbeat() {
    Log(kLogNormal, L"info", L"Venlark_Account_HeartBeat stopHeartbeat...");
    running_.store(false);
}

void Venlark_Account_HeartBeat::startHeartbeat() {
    running_.store(true);
}
