#include "entry/Venlark_ApiTable.h"

#include <atomic>

#include "core/Venlark_Globals.h"
#include "core/Venlark_Log.h"

static_assert(sizeof(VenlarkSDKApiTable) == 30 * 8, "the API table has 30 eight-byte slots");

namespace {

std::u16string g_versionText;

const VenlarkChar* Venlark_GetVersion() {
    static const std::u16string version = DataHelper::WideToUtf16(mSdkVersion);
    return version.c_str();
}

void Venlark_SetTraceLog(bool enabled) {
    mTraceEnabled.store(enabled);
}

void Venlark_SetLogSwitch(bool enabled) {
    mLogEnabled.store(enabled);
}

// Entries whose operations arrive with the account, pay and channel work refuse until then.
void* not_ready_alloc(int) {
    return nullptr;
}
void not_ready_free(void*) {}
int not_ready_int(int) {
    return -1;
}
void not_ready_void() {}
int not_ready_pay(const VenlarkChar*, const VenlarkChar*, const VenlarkChar*, const VenlarkChar*,
                  const VenlarkChar*, const VenlarkChar*, const VenlarkChar*, const VenlarkChar*) {
    return -1;
}
void not_ready_int_text(int, const VenlarkChar*) {}
void not_ready_text3(const VenlarkChar*, const VenlarkChar*, const VenlarkChar*) {}
VenlarkChar* not_ready_query(const VenlarkChar*, const VenlarkChar*) {
    return nullptr;
}
void not_ready_bool(bool) {}
void not_ready_text2(const VenlarkChar*, const VenlarkChar*) {}
void not_ready_text(const VenlarkChar*) {}
int not_ready_text_int(const VenlarkChar*) {
    return -1;
}

}  // namespace

VenlarkSDKApiTable mApiTable = {
    0,
    0,
    &Venlark_GetVersion,
    &not_ready_alloc,
    &not_ready_free,
    &Venlark_SetTraceLog,
    &Venlark_SetLogSwitch,
    &not_ready_int,
    &not_ready_int,
    &not_ready_void,
    &not_ready_void,
    &not_ready_pay,
    &not_ready_int_text,
    &not_ready_int_text,
    &not_ready_text3,
    &not_ready_text3,
    &not_ready_void,
    &not_ready_query,
    &not_ready_void,
    &not_ready_text3,
    &not_ready_bool,
    &not_ready_text2,
    &not_ready_void,
    &not_ready_text,
    &not_ready_text3,
    &not_ready_text3,
    &not_ready_text_int,
    &not_ready_text_int,
    &not_ready_text_int,
    &not_ready_text_int,
    &not_ready_text_int,
};

void write_api_table_header() {
    std::atomic_ref<uint32_t>(mApiTable.count).store(30);
    std::atomic_ref<uint32_t>(mApiTable.version).store(5000);
}
