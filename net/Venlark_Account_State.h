// The account-state mutex and the login and pay attempt ids.
//
// mAccountStateMutex guards every read and write of the user, role and order records made by
// the account, channel and statistics code, the request bodies' snapshot of the user, and the
// texts below. Lock order: the account-request mutex or the charge lock, then this mutex, then
// the models' own locks. It is never held while the game, the network or the database is
// called.
#pragma once

#include <mutex>
#include <string>

extern std::mutex mAccountStateMutex;

// Replaced by every login start; empty until the first. Under mAccountStateMutex.
extern std::wstring loginUUID;
// Replaced by every pay start; empty until the first. Under mAccountStateMutex.
extern std::wstring payUUID;

// Copies taken under the mutex; any thread.
std::wstring current_login_uuid();
std::wstring current_pay_uuid();

// What a request body names the user by, copied in one snapshot, so that a body never pairs one
// user's id with another's token. Any thread that does not hold mAccountStateMutex.
struct UserIds {
    std::wstring userId;
    std::wstring tokenId;
    std::wstring userPlatformId;
};
UserIds current_user_ids();
