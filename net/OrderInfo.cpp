#include "net/OrderInfo.h"

#include <stdexcept>

#include "core/DataHelper.h"
#include "core/Venlark_Log.h"

OrderInfo::OrderInfo(OrderInfo&& other) noexcept {
    std::lock_guard<std::mutex> lock(other.mutex_);
    fields_ = std::move(other.fields_);
    parsed_ = other.parsed_;
    other.fields_ = Fields();
    other.parsed_ = false;
}

OrderInfo OrderInfo::praseToChargeInfo(std::wstring propId, std::wstring currencyType,
                                       const Json& options) {
    using VenlarkJson::required_member;
    using VenlarkJson::strict_text;
    OrderInfo r;
    Fields& f = r.fields_;  // r is not shared yet
    f.propId = std::move(propId);
    f.currencyType = std::move(currencyType);
    try {
        f.orderId = strict_text(required_member(options, "orderId"));
        f.currencyPrice = VenlarkJson::dump_wide(required_member(options, "currencyPrice"));
        if (const Json* member = VenlarkJson::optional_member(options, "shortOrderId")) {
            f.shortOrderId = strict_text(*member);
        }
        f.chargeType = strict_text(required_member(options, "chargeType"));
        f.combinePrice = strict_text(required_member(options, "combinePrice"));
        f.data = required_member(options, "data");
        r.parsed_ = true;
    } catch (const std::exception& e) {
        std::string message = e.what();
        LogErrorA("info", "praseToChargeInfo is error , e == {}",
                  message.empty() ? std::string("Unknown exception") : message);
    }
    return r;
}

bool OrderInfo::parsed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return parsed_;
}

bool OrderInfo::storeCharge(OrderInfo&& charge, PayRequestCopies copies) {
    OrderInfo taken(std::move(charge));
    std::lock_guard<std::mutex> lock(mutex_);
    fields_ = std::move(taken.fields_);
    parsed_ = taken.parsed_;
    fields_.propName = std::move(copies.propName);
    fields_.propCount = std::move(copies.propCount);
    fields_.propDes = std::move(copies.propDes);
    fields_.virtualCoinUnit = std::move(copies.virtualCoinUnit);
    fields_.virtualCoin = std::move(copies.virtualCoin);
    return parsed_ && !fields_.orderId.empty();
}

OrderInfo::Fields OrderInfo::get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_;
}

std::wstring OrderInfo::getOrderId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_.orderId;
}

std::wstring OrderInfo::getPropId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_.propId;
}

std::wstring OrderInfo::getChargeType() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_.chargeType;
}

std::wstring OrderInfo::getCombinePrice() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_.combinePrice;
}

Json OrderInfo::getData() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fields_.data;
}

void OrderInfo::setPropId(std::wstring value) {
    std::lock_guard<std::mutex> lock(mutex_);
    fields_.propId.swap(value);
}

void OrderInfo::clearOrderAndPropId() {
    std::lock_guard<std::mutex> lock(mutex_);
    fields_.orderId.clear();
    fields_.propId.clear();
}
