// The message of a failure as the statistics module logs it.
#pragma once

#include <exception>
#include <string>

// "Unknown exception" when there is none. A JSON parser's message is cut before the bytes it
// quotes, which may come from a game's event parameters or a server's reply.
inline std::string statistics_error_text(const std::exception& e) {
    const char* what = e.what();
    if (what == nullptr || *what == '\0') return "Unknown exception";
    std::string message = what;
    const size_t quoted = message.find("; last read:");
    if (quoted != std::string::npos) message.resize(quoted);
    return message;
}
