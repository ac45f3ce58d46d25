// The game's current server and role, and the game's version texts. Guarded by its own lock:
// written by the game-info and pay tasks, read by request bodies and statistics on any thread.
#pragma once

#include <mutex>
#include <string>

class RoleInfo {
  public:
    struct Fields {
        std::wstring gameServerName;
        std::wstring serverId;
        std::wstring roleName;
        std::wstring roleId;
        std::wstring rolelv;
        std::wstring roleviplv;
        std::wstring mGameVersion;
        std::wstring mExtraVersion;
    };

    Fields get() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fields_;
    }

    // Runs `change` on the fields under the lock; `change` must not call back into RoleInfo.
    template <typename Change>
    void update(Change&& change) {
        std::lock_guard<std::mutex> lock(mutex_);
        change(fields_);
    }

    std::wstring getRoleName() const { return get().roleName; }

    // Empties the six role fields; the version texts stay.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        Fields kept;
        kept.mGameVersion = std::move(fields_.mGameVersion);
        kept.mExtraVersion = std::move(fields_.mExtraVersion);
        fields_ = std::move(kept);
    }

  private:
    mutable std::mutex mutex_;
    Fields fields_;
};
