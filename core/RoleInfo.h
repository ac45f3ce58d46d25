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

    std::wstring getServerId() const { return copy(&Fields::serverId); }
    void setServerId(std::wstring value) { put(&Fields::serverId, std::move(value)); }
    std::wstring getRoleName() const { return copy(&Fields::roleName); }
    void setRoleName(std::wstring value) { put(&Fields::roleName, std::move(value)); }
    std::wstring getRoleId() const { return copy(&Fields::roleId); }
    void setRoleId(std::wstring value) { put(&Fields::roleId, std::move(value)); }
    std::wstring getRoleLevel() const { return copy(&Fields::rolelv); }
    void setRoleLevel(std::wstring value) { put(&Fields::rolelv, std::move(value)); }
    std::wstring getRoleVipLevel() const { return copy(&Fields::roleviplv); }
    void setRoleVipLevel(std::wstring value) { put(&Fields::roleviplv, std::move(value)); }
    std::wstring getGameVersion() const { return copy(&Fields::mGameVersion); }

    // Empties the six role fields; the version texts stay.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        Fields kept;
        kept.mGameVersion = std::move(fields_.mGameVersion);
        kept.mExtraVersion = std::move(fields_.mExtraVersion);
        fields_ = std::move(kept);
    }

  private:
    std::wstring copy(std::wstring Fields::*field) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return fields_.*field;
    }
    // Taken by value, so a field set to itself keeps its text.
    void put(std::wstring Fields::*field, std::wstring value) {
        std::lock_guard<std::mutex> lock(mutex_);
        (fields_.*field).swap(value);
    }

    mutable std::mutex mutex_;
    Fields fields_;
};
