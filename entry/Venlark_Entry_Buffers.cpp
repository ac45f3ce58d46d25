// The registry of buffers handed to the game, and Query_Data, which answers in such buffers.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

#include "channels/Venlark_Channels_Manage.h"
#include "core/DataHelper.h"
#include "core/Venlark_Config.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_Guard.h"
#include "entry/Venlark_Entry.h"
#include "net/ServiceUtilities.h"

namespace {

bool is_channel_key(const std::wstring& key) {
    for (wchar_t c : key) {
        if (c < L'0' || c > L'9') return true;
    }
    return false;
}

// The decimal number of an all-digit key; false for the empty key and for numbers beyond the
// signed 32-bit range.
bool key_number(const std::wstring& key, int32_t& n) {
    if (key.empty()) return false;
    int64_t value = 0;
    for (wchar_t c : key) {
        value = value * 10 + (c - L'0');
        if (value > INT32_MAX) return false;
    }
    n = static_cast<int32_t>(value);
    return true;
}

std::wstring configuration_answer(int32_t n) {
    const Venlark_Init_Config config = current_init_config();
    switch (n) {
        case 3:
            return config.serviceId;
        case 4:
            return config.channelId;
        case 5:
            return config.channelName;
        case 6:
            return config.deviceGroupId;
        case 7:
            return config.vpid;
        case 8:
            return config.localeId;
        case 9:
            return build_service_code();
        default:
            // Registered buffers are never read back as text: other numbers answer empty.
            return std::wstring();
    }
}

}  // namespace

std::map<int64_t, BufferRecord> mBufferRegistry;

namespace {
// Built after the registry, so destroyed before it: frees what the game never gave back once
// the library goes away.
struct FreeLeftBuffers {
    ~FreeLeftBuffers() {
        for (auto& entry : mBufferRegistry) {
            if (entry.second.kind == 0) std::free(entry.second.pointer);
        }
    }
} g_freeLeftBuffers;
}  // namespace

void Venlark_Entry::RegisterBuffer(BufferRecord record) {
    std::lock_guard<std::recursive_mutex> lock(*mSdkMutex);
    mBufferRegistry[record.key] = record;
}

void Venlark_Entry::FreeBuffer(int64_t key) {
    void* pointer = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(*mSdkMutex);
        auto it = mBufferRegistry.find(key);
        if (it == mBufferRegistry.end() || it->second.kind != 0) return;
        pointer = it->second.pointer;
        mBufferRegistry.erase(it);
    }
    std::free(pointer);
}

VenlarkChar* Venlark_Entry::NewTextBuffer(const std::wstring& text) {
    const std::u16string units = DataHelper::WideToUtf16(text);
    auto* buffer = static_cast<VenlarkChar*>(std::malloc((units.size() + 1) * sizeof(VenlarkChar)));
    if (buffer == nullptr) throw std::bad_alloc();
    std::memcpy(buffer, units.data(), units.size() * sizeof(VenlarkChar));
    buffer[units.size()] = u'\0';
    const auto key = static_cast<int64_t>(reinterpret_cast<intptr_t>(buffer));
    RegisterBuffer(BufferRecord{0, buffer, key});
    return buffer;
}

VenlarkChar* Venlark_Entry::Venlark_Query_Data(const std::wstring& key, const std::wstring& param) {
    VenlarkChar* answer = nullptr;
    run_guarded("info", "Venlark_Entry::Venlark_Query_Data exception e = {}", [&] {
        if (is_channel_key(key)) {
            channel_sdk_interface* channel = Venlark_Channels_Manage::checkedChannel();
            if (channel == nullptr) return;
            const wchar_t* text = channel->Channel_QueryData(key.c_str(), param.c_str());
            // The game reads UTF-16: a channel's text goes out in a buffer of its own.
            if (text != nullptr) answer = NewTextBuffer(text);
            return;
        }
        int32_t n = 0;
        std::wstring text;
        if (key_number(key, n)) text = configuration_answer(n);
        answer = NewTextBuffer(text);
    });
    return answer;
}
