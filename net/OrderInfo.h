// The OrderInfo model: the charge order the billing centre created for the current payment.
// Written by the charge result handler (a pool worker) and the payment start (the
// background_update thread); read by the order query body, the payment-failure report and the
// channels' pay operations on their own threads. Behind its own lock (core/Guarded.h), held by
// a writer for its whole update and by a reader while it copies a field out.
#pragma once

#include <string>

#include "core/Guarded.h"
#include "core/Venlark_Json.h"

class OrderInfo {
  public:
    struct Fields {
        std::wstring orderId;
        std::wstring shortOrderId;
        std::wstring chargeType;
        std::wstring currencyType;
        std::wstring currencyPrice;
        std::wstring combinePrice;
        std::wstring propId;
        std::wstring propName;
        std::wstring propCount;
        std::wstring propDes;
        std::wstring virtualCoinUnit;
        std::wstring virtualCoin;
        Json data;
    };

    // What the pay request adds to a parsed order.
    struct PayRequestCopies {
        std::wstring propName;
        std::wstring propCount;
        std::wstring propDes;
        std::wstring virtualCoinUnit;
        std::wstring virtualCoin;
    };

    OrderInfo() = default;
    // Leaves the source with empty texts and a null `data`.
    OrderInfo(OrderInfo&& other) noexcept;
    OrderInfo& operator=(OrderInfo&&) = delete;
    OrderInfo(const OrderInfo&) = delete;
    OrderInfo& operator=(const OrderInfo&) = delete;
    ~OrderInfo() = default;

    // Any thread. Reads the "options" of a successful charge reply. A failure is logged and the
    // record keeps what was read before it; `parsed()` then answers false.
    static OrderInfo praseToChargeInfo(std::wstring propId, std::wstring currencyType,
                                       const Json& options);
    // True only when every member of the reply was read.
    bool parsed() const;

    // Charge result handler: replaces every field with those of `charge` and the pay-request
    // copies, in one update. True when the order counts as created: the reply was read whole
    // and names an order id. The product id comes from the pay request and proves nothing.
    // This is the one decision; the answer is decided by this reply alone.
    bool storeCharge(OrderInfo&& charge, PayRequestCopies copies);

    Fields get() const;
    std::wstring getOrderId() const;
    std::wstring getPropId() const;
    std::wstring getChargeType() const;
    std::wstring getCombinePrice() const;
    Json getData() const;
    // The payment start empties it.
    void setPropId(std::wstring value);
    // The payment start: empties orderId and propId together, so a failure report of the new
    // payment never names the previous order.
    void clearOrderAndPropId();

  private:
    struct State {
        Fields fields;
        bool parsed = false;
    };
    explicit OrderInfo(State state) : state_(std::move(state)) {}

    Guarded<State> state_;
};
