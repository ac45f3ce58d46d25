// Drives the stand-in Lenovo SDK and 360 engine from a test: loads the built file with dlopen
// (the SDK's loader then gets the same library), and resets it on both ends of the test.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/PlatformLoader.h"
#include "tests/standins/gameengine360_control.h"
#include "tests/standins/pcgamesdk_control.h"

namespace channel_test {

inline std::string standin_folder() {
    return VENLARK_STANDIN_DIR;
}

class StandInLibrary {
  public:
    // RTLD_NOW resolves the library's function references at once, so an unresolved one fails here
    // and not in the middle of a test. If this throws, the destructor does not run and dlclose is
    // never given a null handle.
    explicit StandInLibrary(const std::string& path) {
        library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) throw std::runtime_error("cannot load " + path);
    }
    // Gives back only this object's reference; the library stays loaded while another loader still
    // holds one.
    ~StandInLibrary() { dlclose(library_); }
    // A copy would share the handle and close it twice.
    StandInLibrary(const StandInLibrary&) = delete;
    StandInLibrary& operator=(const StandInLibrary&) = delete;

    template <typename Fn>
    Fn fn(const char* name) const {
        // Only the name is looked up. The cast can't check the signature, so Fn has to match the
        // exported function exactly.
        void* symbol = dlsym(library_, name);
        if (symbol == nullptr) throw std::runtime_error(std::string("stand-in lacks ") + name);
        return reinterpret_cast<Fn>(symbol);
    }

  private:
    void* library_ = nullptr;
};

// The Lenovo SDK stand-in; `onSearchList` puts its folder on the loader's list.
class LenovoStandIn {
  public:
    explicit LenovoStandIn(const std::string& folder = standin_folder(), bool onSearchList = true)
        : library_(folder + "/libPCGameSDK.so") {
        // The library may have stayed loaded since an earlier test, with its counts and queued
        // replies still in it.
        reset();
        if (onSearchList) cookie_ = venlark::platform::add_dll_directory(folder);
    }
    // The body runs before the members are destroyed, so library_ is still loaded when reset()
    // calls into it.
    ~LenovoStandIn() {
        if (cookie_ != 0) venlark::platform::remove_dll_directory(cookie_);
        reset();
    }

    void reset() { fn<lenovo_standin::ResetFn>(lenovo_standin::kReset)(); }
    void setLoginResult(int r) {
        fn<lenovo_standin::SetLoginResultFn>(lenovo_standin::kSetLoginResult)(r);
    }
    void pushReply(const char16_t* text, int delayMs = 0) {
        fn<lenovo_standin::PushReplyFn>(lenovo_standin::kPushReply)(text, delayMs);
    }
    bool callBack(const char16_t* text, int delayMs = 0) {
        return fn<lenovo_standin::CallBackFn>(lenovo_standin::kCallBack)(text, delayMs) == 1;
    }
    int initCount() { return fn<lenovo_standin::CountFn>(lenovo_standin::kInitCount)(); }
    int loginCount() { return fn<lenovo_standin::CountFn>(lenovo_standin::kLoginCount)(); }
    std::u16string loginText(int index) {
        std::u16string out;
        fn<lenovo_standin::GetLoginTextFn>(lenovo_standin::kGetLoginText)(index, &out);
        return out;
    }
    int callbackCount() { return fn<lenovo_standin::CountFn>(lenovo_standin::kCallbackCount)(); }
    lenovo_standin::CallbackRecord callback(int index) {
        lenovo_standin::CallbackRecord out;
        // An answer other than 1 marks the test as failed but does not stop it.
        EXPECT_EQ(fn<lenovo_standin::GetCallbackFn>(lenovo_standin::kGetCallback)(index, &out), 1);
        return out;
    }
    // True only if the library answers 1; the time limit keeps a missing callback from hanging the
    // test.
    bool waitCallbacks(int count, int timeoutMs = 5000) {
        return fn<lenovo_standin::WaitCallbacksFn>(lenovo_standin::kWaitCallbacks)(count,
                                                                                   timeoutMs) == 1;
    }
    // Used as a sequence: holdNext() before the login, waitHeld() until the callback is stopped,
    // then releaseHeld() to let it go on.
    void holdNext() { fn<lenovo_standin::HoldNextFn>(lenovo_standin::kHoldNext)(); }
    bool waitHeld(int timeoutMs = 5000) {
        return fn<lenovo_standin::WaitHeldFn>(lenovo_standin::kWaitHeld)(timeoutMs) == 1;
    }
    void releaseHeld() { fn<lenovo_standin::ReleaseHeldFn>(lenovo_standin::kReleaseHeld)(); }

  private:
    template <typename Fn>
    Fn fn(const char* name) {
        return library_.fn<Fn>(name);
    }
    StandInLibrary library_;
    // Zero means no folder was added, so the destructor has nothing to remove.
    venlark::platform::DllDirectoryCookie cookie_ = 0;
};

// The 360 engine stand-in of `folder`.
class EngineStandIn {
  public:
    explicit EngineStandIn(const std::string& folder = standin_folder())
        : library_(folder + "/lib360GameEngine64.so") {
        reset();
    }
    ~EngineStandIn() { reset(); }

    void reset() { fn<engine360_standin::ResetFn>(engine360_standin::kReset)(); }
    void setNullInterface(bool null) {
        fn<engine360_standin::SetNullInterfaceFn>(engine360_standin::kSetNullInterface)(null ? 1
                                                                                             : 0);
    }
    void setLaunchText(const std::string& bytes) {
        fn<engine360_standin::SetLaunchTextFn>(engine360_standin::kSetLaunchText)(
            bytes.data(), static_cast<int>(bytes.size()));
    }
    void setLaunchTextLength(int reportedLength) {
        fn<engine360_standin::SetLaunchTextLengthFn>(engine360_standin::kSetLaunchTextLength)(
            reportedLength);
    }
    void setParam(const char* name, const char* value,
                  int reportedLength = engine360_standin::kActualLength) {
        fn<engine360_standin::SetParamFn>(engine360_standin::kSetParam)(name, value,
                                                                        reportedLength);
    }
    int initCount() { return count(engine360_standin::kInitCount); }
    engine360_standin::InitRecord init(int index) {
        engine360_standin::InitRecord out;
        EXPECT_EQ(fn<engine360_standin::GetInitFn>(engine360_standin::kGetInit)(index, &out), 1);
        return out;
    }
    int releaseCount() { return count(engine360_standin::kReleaseCount); }
    int payCount() { return count(engine360_standin::kPayCount); }
    engine360_standin::PayRecord pay(int index) {
        engine360_standin::PayRecord out;
        EXPECT_EQ(fn<engine360_standin::GetPayFn>(engine360_standin::kGetPay)(index, &out), 1);
        return out;
    }
    void holdPays(bool hold) {
        fn<engine360_standin::HoldPaysFn>(engine360_standin::kHoldPays)(hold ? 1 : 0);
    }
    bool waitPays(int count, int timeoutMs = 5000) {
        return fn<engine360_standin::WaitPaysFn>(engine360_standin::kWaitPays)(count, timeoutMs) ==
               1;
    }
    int launchTextReads() { return count(engine360_standin::kLaunchTextReads); }
    int paramReads() { return count(engine360_standin::kParamReads); }
    int faults() { return count(engine360_standin::kFaultCount); }

  private:
    // Serves only exported functions that take no argument and return a number, as CountFn
    // describes.
    int count(const char* name) { return fn<engine360_standin::CountFn>(name)(); }
    template <typename Fn>
    Fn fn(const char* name) {
        return library_.fn<Fn>(name);
    }
    StandInLibrary library_;
};

}  // namespace channel_test
