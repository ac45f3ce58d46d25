// The UserInfo model; filled from platform replies.
#pragma once

class UserInfo {
  public:
    UserInfo() = default;
};
