// The game's current server and role, and the game's version texts. Behind its own lock
// (core/Guarded.h): written by the game-info and pay tasks, read by request bodies and
// statistics on any thread.
#pragma once

#include <string>
#include <utility>

#include "core/Guarded.h"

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

    Fields get() const { return fields_.get(); }

    // Runs `change` on the fields under the lock; `change` must not call back into RoleInfo.
    template <typename Change>
    void update(Change&& change) {
        fields_.write(std::forward<Change>(change));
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
        fields_.write([](Fields& f) {
            Fields kept;
            kept.mGameVersion = std::move(f.mGameVersion);
            kept.mExtraVersion = std::move(f.mExtraVersion);
            f = std::move(kept);
        });
    }

  private:
    std::wstring copy(std::wstring Fields::*field) const {
        return fields_.read([field](const Fields& f) { return f.*field; });
    }
    // Taken by value, so a field set to itself keeps its text.
    void put(std::wstring Fields::*field, std::wstring value) {
        fields_.write([&](Fields& f) { (f.*field).swap(value); });
    }

    Guarded<Fields> fields_;
};
