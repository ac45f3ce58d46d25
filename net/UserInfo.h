// The UserInfo model: the logged-in user. Written by the login result handlers, read by
// request bodies and the client-information block on any thread; guarded by its own lock.
#pragma once

#include <mutex>
#include <string>

class UserInfo {
  public:
    struct Fields {
        std::wstring userId;
        std::wstring kestId;
        std::wstring userName;
        std::wstring phone;
        std::wstring email;
    };

    Fields get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fields_;
    }

    // Runs `change` on the fields under the lock; `change` must not call back into UserInfo.
    template <typename Change>
    void update(Change&& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(fields_);
    }

    std::wstring getUserId() const { return get().userId; }
    std::wstring getKestId() const { return get().kestId; }
    std::wstring getUserName() const { return get().userName; }
    std::wstring getPhone() const { return get().phone; }
    std::wstring getEmail() const { return get().email; }

  private:
    mutable std::mutex mutex_;
    Fields fields_;
};
