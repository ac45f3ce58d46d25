// Runs a task body or a stage of a report so that nothing escapes it: whatever it throws is
// logged at level 0 with the exception's message, "Unknown exception" when there is none.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/Venlark_Log.h"

// The message of an exception, "Unknown exception" when it has none.
inline std::string exception_message(const std::exception& e) {
    const char* what = e.what();
    return (what != nullptr && *what != '\0') ? std::string(what) : "Unknown exception";
}

// Runs `body`; on any exception logs `line` (tag `tag`, one "{}" for the message) and returns
// false. Runs on the caller's thread.
template <typename Body>
bool run_guarded(std::string_view tag, fmt::format_string<std::string> line, Body&& body) noexcept {
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        LogA(kLogError, tag, line, exception_message(e));
    } catch (...) {
        LogA(kLogError, tag, line, std::string("Unknown exception"));
    }
    return false;
}
