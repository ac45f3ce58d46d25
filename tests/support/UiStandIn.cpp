#include "tests/support/UiStandIn.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace vs = venlark_ui_standin;

std::string UiStandIn::folder() {
    return VENLARK_STANDIN_DIR;
}

// RTLD_NOW makes unresolved functions fail here instead of at a later call. dlopen keeps one copy
// per file, so code that loads the same file shares the state this object controls.
UiStandIn::UiStandIn(bool onSearchList) {
    const std::string path = folder() + "/libvenlark_sdk_ui.so";
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) throw std::runtime_error("cannot load " + path);
    reset();
    if (onSearchList) cookie_ = venlark::platform::add_dll_directory(folder());
}

UiStandIn::~UiStandIn() {
    // The folder leaves the list first, and reset must precede dlclose because it calls into the
    // library. A zero cookie means there is no entry to remove.
    if (cookie_ != 0) venlark::platform::remove_dll_directory(cookie_);
    reset();
    dlclose(library_);
}

// Fn must match the exported function's real signature, since the cast from void* is unchecked. A
// missing symbol throws rather than yielding a null pointer to call.
template <typename Fn>
Fn UiStandIn::fn(const char* name) {
    void* symbol = dlsym(library_, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("stand-in lacks ") + name);
    return reinterpret_cast<Fn>(symbol);
}

void UiStandIn::reset() {
    fn<vs::ResetFn>(vs::kReset)();
}

void UiStandIn::setBlocking(bool blocking) {
    fn<vs::SetBlockingFn>(vs::kSetBlocking)(blocking ? 1 : 0);
}

void UiStandIn::setCloseMode(bool freeAtOnce) {
    fn<vs::SetCloseModeFn>(vs::kSetCloseMode)(freeAtOnce ? 1 : 0);
}

void UiStandIn::setReleaseDelay(int delayMs) {
    fn<vs::SetReleaseDelayFn>(vs::kSetReleaseDelay)(delayMs);
}

void UiStandIn::setFreeOnRelease(bool freeOnRelease) {
    fn<vs::SetFreeOnReleaseFn>(vs::kSetFreeOnRelease)(freeOnRelease ? 1 : 0);
}

void UiStandIn::setNextScript(const std::vector<vs::Step>& steps) {
    fn<vs::SetNextScriptFn>(vs::kSetNextScript)(steps.data(), static_cast<int>(steps.size()));
}

bool UiStandIn::runScript(int window, const std::vector<vs::Step>& steps) {
    return fn<vs::RunScriptFn>(vs::kRunScript)(window, steps.data(),
                                               static_cast<int>(steps.size())) == 1;
}

bool UiStandIn::close(int window) {
    return fn<vs::CloseFn>(vs::kClose)(window) == 1;
}

int UiStandIn::openCount() {
    return fn<vs::OpenCountFn>(vs::kOpenCount)();
}

bool UiStandIn::waitOpens(int count, int timeoutMs) {
    return fn<vs::WaitOpensFn>(vs::kWaitOpens)(count, timeoutMs) == 1;
}

bool UiStandIn::waitClosed(int window, int timeoutMs) {
    return fn<vs::WaitClosedFn>(vs::kWaitClosed)(window, timeoutMs) == 1;
}

bool UiStandIn::waitSettled(int timeoutMs) {
    return fn<vs::WaitSettledFn>(vs::kWaitSettled)(timeoutMs) == 1;
}

vs::OpenRecord UiStandIn::open(int window) {
    vs::OpenRecord record;
    // A failed lookup marks the test as failed without stopping it, so the caller still receives a
    // record.
    if (fn<vs::GetOpenFn>(vs::kGetOpen)(window, &record) != 1) {
        ADD_FAILURE() << "no window " << window;
    }
    return record;
}

int UiStandIn::requestCount() {
    return fn<vs::RequestCountFn>(vs::kRequestCount)();
}

vs::RequestRecord UiStandIn::request(int id) {
    vs::RequestRecord record;
    if (fn<vs::GetRequestFn>(vs::kGetRequest)(id, &record) != 1) {
        ADD_FAILURE() << "no request " << id;
    }
    return record;
}

int UiStandIn::faultCount() {
    return fn<vs::FaultCountFn>(vs::kFaultCount)();
}

vs::Step UiStandIn::log(std::u16string tag, std::u16string text) {
    vs::Step step;
    step.slot = 1;
    step.args = {std::move(tag), std::move(text)};
    return step;
}

vs::Step UiStandIn::call(std::vector<std::u16string> args, bool withReply) {
    vs::Step step;
    step.slot = 2;
    step.args = std::move(args);
    step.withReply = withReply;
    return step;
}

vs::Step UiStandIn::send(std::vector<std::u16string> args, bool withReply) {
    vs::Step step;
    step.slot = 3;
    step.args = std::move(args);
    step.withReply = withReply;
    return step;
}
