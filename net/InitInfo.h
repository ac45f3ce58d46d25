// The InitInfo model; filled from platform replies.
#pragma once

class InitInfo {
  public:
    InitInfo() = default;
};
