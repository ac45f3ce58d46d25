/*
 * Passes the addresses of four functions to hook setters; the two adapters defined here look up
 * the shared context or the current channel only when called, so installation itself reads
 * neither.
 */
#include "entry/Venlark_Floor_Hooks.h"

#include "account/Venlark_Account_HeartBeat.h"
#include "account/Venlark_Account_Hooks.h"
#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_sdk_interface.h"
#include "core/DataHelper.h"
#include "core/Venlark_Core_Hooks.h"
#include "core/Venlark_Globals.h"
#include "entry/Venlark_Entry.h"
#include "info/Venlark_Statics.h"
#include "info/Venlark_Statistics_SendDebugLogs.h"
#include "net/InitInfo.h"
#include "net/Venlark_Net_Hooks.h"

namespace {

void start_after_init() {
    mSdkContext.mAccountHeartBeat().startHeartbeat();
    // The address is read from the init info when the hook runs, not when it is installed.
    Venlark_Statistics_SendDebugLogs::SendInitStatistics(mSdkContext.mInitInfo().getStatisUrl());
}

void tick_channel() {
    // Looked up afresh on each call, so a tick with no channel (null) does nothing.
    if (channel_sdk_interface* channel = Venlark_Channels_Manage::checkedChannel()) {
        channel->Channel_OnTick(true, current_time_millis());
    }
}

}  // namespace

void install_floor_hooks() {
    set_game_info_log_hook(&Venlark_Entry::Venlark_SendGameInfoLog);
    set_init_success_hook(&start_after_init);
    set_client_info_headers_hook(&Venlark_Statics::getClientInfoHeaders);
    set_channel_tick_hook(&tick_channel);
}
