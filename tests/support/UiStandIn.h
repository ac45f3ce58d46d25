// Drives the stand-in UI library from a test: loads it with dlopen from the stand-ins' folder,
// puts that folder on the platform loader's list so that the SDK finds the same file, and
// resets it (closing its windows and joining their threads) on both ends of the test.
#pragma once

#include <string>
#include <vector>

#include "platform/PlatformLoader.h"
#include "tests/standins/venlark_sdk_ui_control.h"

class UiStandIn {
  public:
    // `onSearchList` false leaves the folder off the loader's list (the SDK then cannot find
    // the library unless a test adds the folder itself).
    explicit UiStandIn(bool onSearchList = true);
    ~UiStandIn();
    UiStandIn(const UiStandIn&) = delete;
    UiStandIn& operator=(const UiStandIn&) = delete;

    // The folder the stand-ins are built into.
    static std::string folder();

    void reset();
    void setBlocking(bool blocking);
    // True: the SDK's "close" frees the object at once; false: deferred (the default).
    void setCloseMode(bool freeAtOnce);
    // How long a closed window waits before it ends its object; negative: until reset.
    void setReleaseDelay(int delayMs);
    // True: a request record's memory is freed when the SDK releases it.
    void setFreeOnRelease(bool freeOnRelease);
    void setNextScript(const std::vector<venlark_ui_standin::Step>& steps);
    bool runScript(int window, const std::vector<venlark_ui_standin::Step>& steps);
    bool close(int window);
    int openCount();
    bool waitOpens(int count, int timeoutMs = 5000);
    bool waitClosed(int window, int timeoutMs = 5000);
    bool waitSettled(int timeoutMs = 5000);
    venlark_ui_standin::OpenRecord open(int window);
    int requestCount();
    venlark_ui_standin::RequestRecord request(int id);
    int faultCount();

    // Shorthands for script steps.
    static venlark_ui_standin::Step log(std::u16string tag, std::u16string text);
    static venlark_ui_standin::Step call(std::vector<std::u16string> args, bool withReply = true);
    static venlark_ui_standin::Step send(std::vector<std::u16string> args, bool withReply = true);

  private:
    template <typename Fn>
    Fn fn(const char* name);

    void* library_ = nullptr;
    venlark::platform::DllDirectoryCookie cookie_ = 0;
};
