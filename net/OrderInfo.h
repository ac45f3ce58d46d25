// The OrderInfo model; filled from platform replies.
#pragma once

class OrderInfo {
  public:
    OrderInfo() = default;
};
