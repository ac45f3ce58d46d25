#include "info/Venlark_Statistics_heartBeat.h"

bool Venlark_Statistics_heartBeat::exists() {
    return false;
}

void Venlark_Statistics_heartBeat::onDestroy() {}
