// Runs a task body or a stage of a report so that nothing escapes it: whatever it throws is
// logged at level 0 with the exception's message, "Unknown exception" when there is none.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/Venlark_Log.h"

// The message of an exception, "Unknown exception" when it has none.
inline std::string exception_message(const std::exception& e) {
    const char* what = e.what();
    return (what != nullptr && *what != '\0') ? std::string(what) : "Unknown exception";
}

// Runs `body`; nullopt when it returned, else the text of what it threw: `message` of a
// std::exception (its message by default), "Unknown exception" for anything else. For a caller
// whose line needs more than the message, or whose body leaves a result behind. Runs on the
// caller's thread.
template <typename Body, typename Message = std::string (*)(const std::exception&)>
std::optional<std::string> failure_of(Body&& body, Message message = exception_message) noexcept {
    try {
        body();
        return std::nullopt;
    } catch (const std::exception& e) {
        return message(e);
    } catch (...) {
        return std::string("Unknown exception");
    }
}

// Runs `body`; on any exception logs `line` (tag `tag`, one "{}" for the message) and returns
// false. Runs on the caller's thread.
template <typename Body>
bool run_guarded(std::string_view tag, fmt::format_string<std::string> line, Body&& body) noexcept {
    std::optional<std::string> failure = failure_of(std::forward<Body>(body));
    if (!failure) return true;
    LogA(kLogError, tag, line, *failure);
    return false;
}
