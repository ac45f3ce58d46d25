#include "net/OrderInfo.h"

#include <stdexcept>
#include <utility>

#include "core/DataHelper.h"
#include "core/Venlark_Guard.h"
#include "core/Venlark_Log.h"

OrderInfo::OrderInfo(OrderInfo&& other) noexcept
    : state_(other.state_.write([](State& s) { return std::exchange(s, State()); })) {}

OrderInfo OrderInfo::praseToChargeInfo(std::wstring propId, std::wstring currencyType,
                                       const Json& options) {
    using VenlarkJson::required_member;
    using VenlarkJson::strict_text;
    State r;
    Fields& f = r.fields;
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
        r.parsed = true;
    } catch (const std::exception& e) {
        LogErrorA("info", "praseToChargeInfo is error , e == {}", exception_message(e));
    }
    return OrderInfo(std::move(r));
}

bool OrderInfo::parsed() const {
    return state_.read([](const State& s) { return s.parsed; });
}

bool OrderInfo::storeCharge(OrderInfo&& charge, PayRequestCopies copies) {
    OrderInfo taken(std::move(charge));
    State next = taken.state_.write([](State& s) { return std::move(s); });
    next.fields.propName = std::move(copies.propName);
    next.fields.propCount = std::move(copies.propCount);
    next.fields.propDes = std::move(copies.propDes);
    next.fields.virtualCoinUnit = std::move(copies.virtualCoinUnit);
    next.fields.virtualCoin = std::move(copies.virtualCoin);
    return state_.write([&next](State& s) {
        s = std::move(next);
        return s.parsed && !s.fields.orderId.empty();
    });
}

OrderInfo::Fields OrderInfo::get() const {
    return state_.read([](const State& s) { return s.fields; });
}

std::wstring OrderInfo::getOrderId() const {
    return state_.read([](const State& s) { return s.fields.orderId; });
}

std::wstring OrderInfo::getPropId() const {
    return state_.read([](const State& s) { return s.fields.propId; });
}

std::wstring OrderInfo::getChargeType() const {
    return state_.read([](const State& s) { return s.fields.chargeType; });
}

std::wstring OrderInfo::getCombinePrice() const {
    return state_.read([](const State& s) { return s.fields.combinePrice; });
}

Json OrderInfo::getData() const {
    return state_.read([](const State& s) { return s.fields.data; });
}

void OrderInfo::setPropId(std::wstring value) {
    state_.write([&value](State& s) { s.fields.propId.swap(value); });
}

void OrderInfo::clearOrderAndPropId() {
    state_.write([](State& s) {
        s.fields.orderId.clear();
        s.fields.propId.clear();
    });
}
