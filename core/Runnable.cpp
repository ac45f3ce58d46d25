#include "core/Runnable.h"

#include <exception>

#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"

Runnable::Runnable()
    : runMethod([] { Log(kLogNotice, L"info", L"Runnable not set run method"); }) {}

Runnable::Runnable(std::function<void()> body) : runMethod(std::move(body)) {}

void Runnable::run_in_threadpool(Runnable& task) {
    if (!task.runMethod) return;
    try {
        task.runMethod();
    } catch (const std::exception& e) {
        LogA(kLogError, "VenlarkSDK", "Runnable::run_in_threadpool, what={}", exception_message(e));
    }
}

// Standard heaps keep the greatest element in front, so ranking later tasks lower puts the
// earliest there: of 5 and 9, 5.
bool compare_due_time(const Runnable* a, const Runnable* b) {
    return a->dueTime > b->dueTime;
}
