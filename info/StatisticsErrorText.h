// The message of a failure as the statistics module logs it.
#pragma once

#include <exception>
#include <string>

#include "core/Venlark_Guard.h"

// The exception's message (core/Venlark_Guard.h), cut before the bytes a JSON parser's message
// quotes, which may come from a game's event parameters or a server's reply. Pass it to
// failure_of for the statistics lines.
inline std::string statistics_error_text(const std::exception& e) {
    std::string message = exception_message(e);
    const size_t quoted = message.find("; last read:");
    if (quoted != std::string::npos) message.resize(quoted);
    return message;
}
