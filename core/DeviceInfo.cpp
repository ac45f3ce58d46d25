/*
 * Keeps one process-wide map of named device fields and hands out copies of its values. A
 * collection copies the current map, overwrites its entries and swaps the result in under the
 * mutex that the readers also take, so a reader sees the old set or the new one, never a mixture.
 * Before the first collection a lookup gives "0"; afterwards a field stored as empty gives empty
 * text instead.
 */
#include "core/DeviceInfo.h"

#include <cstdio>
#include <mutex>

#include "core/DataHelper.h"
#include "platform/Platform.h"

// A namespace-scope const is private to its source file by default; the extern declarations in the
// header are what make these keys linkable from elsewhere.
const std::wstring p_info_imei = L"p_info_imei";
const std::wstring p_info_mac = L"p_info_mac";
const std::wstring p_info_newmac = L"p_info_newmac";
const std::wstring p_info_imsi = L"p_info_imsi";
const std::wstring p_info_ua = L"p_info_ua";
const std::wstring p_info_brand = L"p_info_brand";
const std::wstring p_info_model = L"p_info_model";
const std::wstring p_info_androidversion = L"p_info_androidversion";
const std::wstring p_info_os = L"p_info_os";
const std::wstring p_info_simtype = L"p_info_simtype";
const std::wstring p_info_devicetype = L"p_info_devicetype";
const std::wstring p_info_number = L"p_info_number";
const std::wstring p_info_udid = L"p_info_udid";
const std::wstring p_info_screensize = L"p_info_screensize";
const std::wstring p_info_serial = L"p_info_serial";
const std::wstring p_info_UserAdvId = L"p_info_UserAdvId";
const std::wstring p_info_AndroidId = L"p_info_AndroidId";
const std::wstring p_info_ApkMD5 = L"p_info_ApkMD5";
const std::wstring p_info_ApkSignKey = L"p_info_ApkSignKey";
const std::wstring p_info_ISEmulator = L"p_info_ISEmulator";
const std::wstring p_info_OAID = L"p_info_OAID";
const std::wstring p_info_AAID = L"p_info_AAID";
const std::wstring p_info_VAID = L"p_info_VAID";
const std::wstring p_info_ROOT = L"p_info_ROOT";
const std::wstring p_info_DistinctId = L"p_info_DistinctId";

namespace {
std::mutex mDeviceInfoMutex;
std::map<std::wstring, std::wstring> mDeviceInfo;
}  // namespace

void collect_device_info() {
    std::map<std::wstring, std::wstring> next = device_info_snapshot();
    for (const std::wstring* key :
         {&p_info_ApkMD5, &p_info_OAID, &p_info_VAID, &p_info_AAID, &p_info_androidversion,
          &p_info_devicetype, &p_info_os, &p_info_imei, &p_info_imsi}) {
        next[*key] = L"";
    }
    // The first adapter the system lists, whatever its type (wireless included).
    std::vector<std::string> adapters = adapter_info();
    // No adapter and a first adapter without an address both end as empty text; later adapters are
    // not tried.
    std::wstring mac = adapters.empty() ? std::wstring() : DataHelper::AnsiToWide(adapters.front());
    next[p_info_mac] = mac;
    next[p_info_newmac] = mac;
    for (const std::wstring* key :
         {&p_info_brand, &p_info_model, &p_info_simtype, &p_info_ua, &p_info_number, &p_info_udid,
          &p_info_screensize, &p_info_serial, &p_info_AndroidId, &p_info_ApkSignKey}) {
        next[*key] = L"";
    }
    next[p_info_ISEmulator] = L"0";
    next[p_info_ROOT] = L"0";
    next[p_info_DistinctId] = L"";
    // Locked only now, because device_info_snapshot above takes the same non-recursive mutex.
    // Being declared after `next`, the lock is released first, and the old map is freed outside
    // it.
    std::lock_guard<std::mutex> lock(mDeviceInfoMutex);
    mDeviceInfo.swap(next);
}

std::wstring getDeviceInfoValue(const std::wstring& key) {
    std::lock_guard<std::mutex> lock(mDeviceInfoMutex);
    auto it = mDeviceInfo.find(key);
    // Copied while the lock is held: a reference into the map would dangle after the next swap.
    return it == mDeviceInfo.end() ? std::wstring(L"0") : it->second;
}

std::map<std::wstring, std::wstring> device_info_snapshot() {
    std::lock_guard<std::mutex> lock(mDeviceInfoMutex);
    return mDeviceInfo;
}

std::vector<std::string> adapter_info() {
    std::vector<std::string> texts;
    for (const auto& adapter : venlark::platform::network_adapters()) {
        std::string text;
        // The unsigned type keeps a byte such as 0xff at two digits, which with the NUL fill
        // `digits`. The bytes 0x00, 0x1a, 0x2b give "00:1a:2b".
        for (unsigned char byte : adapter.address) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", byte);
            if (!text.empty()) text += ':';
            text += digits;
        }
        texts.push_back(std::move(text));
    }
    return texts;
}
