// The type of the current login: 0 no channel, 1 through a channel, 10 quick login.
#pragma once

#include <atomic>
#include <cstdint>

// Written by the login start and the quick-login channel; read by the charge body and the login
// results, on any thread.
extern std::atomic<int32_t> mLoginType;
