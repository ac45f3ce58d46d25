// The order model: what a charge reply's "options" fill, and when an order counts as created.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/Venlark_Json.h"
#include "net/OrderInfo.h"
#include "tests/support/LogCapture.h"

namespace {

// Checks how a charge reply's options become an OrderInfo and when storing one reports a created
// order. Table cases go through praseToChargeInfo and are judged by the copied fields, the parsed
// flag and the log. The store tests then pass such results to storeCharge, which replaces the held
// order even when it returns false. The last two tests cover moving an order and reading it while
// another thread updates it. The JSON helper reports bad test input but still returns the value,
// so the calling test runs on.
Json parse(const char* text) {
    Json value;
    EXPECT_TRUE(VenlarkJson::try_parse(std::string_view(text), value)) << text;
    return value;
}

// One reply and its expected outcome. The error text is compared only after the fixed log prefix,
// and check runs for good and failing replies alike, because a failed parse keeps the fields it
// had already read.
struct ChargeCase {
    const char* name;
    const char* options;
    const char* error;  // the logged failure, or nullptr
    std::function<void(const OrderInfo::Fields&)> check;
};

// GoogleTest finds this overload by argument lookup and prints the case name; without it a failure
// would show the struct as raw bytes.
void PrintTo(const ChargeCase& c, std::ostream* os) {
    *os << c.name;
}

class ChargeReplyTest : public ::testing::TestWithParam<ChargeCase> {};

TEST_P(ChargeReplyTest, ParsesStepByStep) {
    const ChargeCase& c = GetParam();
    LogCapture log;
    OrderInfo order = OrderInfo::praseToChargeInfo(L"prop-1", L"CNY", parse(c.options));
    // get() hands back the fields as one value, so the checks below look at a single snapshot.
    const OrderInfo::Fields f = order.get();
    // Product and currency come from the arguments, not the reply, so they must be there even when
    // the reply fails at its first member.
    EXPECT_EQ(f.propId, L"prop-1");
    EXPECT_EQ(f.currencyType, L"CNY");
    if (c.error == nullptr) {
        EXPECT_TRUE(order.parsed());
        EXPECT_TRUE(log.lines().empty());
    } else {
        EXPECT_FALSE(order.parsed());
        // A failed parse must log exactly one line, at level 0. The fatal size check comes before
        // lines[0] is read, so an empty result cannot be indexed.
        auto lines =
            log.matching(std::string("[info]praseToChargeInfo is error , e == ") + c.error);
        ASSERT_EQ(lines.size(), 1u) << c.error;
        EXPECT_EQ(lines[0].level, 0);
    }
    c.check(f);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChargeReplyTest,
    ::testing::Values(
        ChargeCase{"Complete",
                   R"({"orderId":"o1","currencyPrice":6,"shortOrderId":"s1","chargeType":"ali",)"
                   R"("combinePrice":"6.00","data":[{"k":"v"}]})",
                   nullptr,
                   [](const OrderInfo::Fields& f) {
                       EXPECT_EQ(f.orderId, L"o1");
                       // The price is stored as JSON text: the number 6 becomes the one-character
                       // text 6.
                       EXPECT_EQ(f.currencyPrice, L"6");
                       EXPECT_EQ(f.shortOrderId, L"s1");
                       EXPECT_EQ(f.chargeType, L"ali");
                       EXPECT_EQ(f.combinePrice, L"6.00");
                       EXPECT_EQ(VenlarkJson::dump(f.data), R"([{"k":"v"}])");
                   }},
        ChargeCase{"PriceTextKeepsItsQuotes",
                   R"({"orderId":"o","currencyPrice":"6","chargeType":"c","combinePrice":"p",)"
                   R"("data":null})",
                   nullptr,
                   [](const OrderInfo::Fields& f) {
                       // A price sent as a string keeps its JSON quotes, giving three characters
                       // for "6".
                       EXPECT_EQ(f.currencyPrice, L"\"6\"");
                       // shortOrderId is optional: this reply has none, yet it parses and the
                       // field stays empty.
                       EXPECT_EQ(f.shortOrderId, L"");
                       // A data member that is present but null is accepted, unlike the NoData
                       // case, where the key is absent and the parse fails.
                       EXPECT_TRUE(f.data.is_null());
                   }},
        ChargeCase{
            "PriceObjectWrittenWhole",
            R"({"orderId":"o","currencyPrice":{"b":1,"a":"x"},"chargeType":"c",)"
            R"("combinePrice":"p","data":{}})",
            nullptr,
            [](const OrderInfo::Fields& f) { EXPECT_EQ(f.currencyPrice, LR"({"a":"x","b":1})"); }},
        ChargeCase{"NumericShortOrderIdFailsThere",
                   R"({"orderId":"o","currencyPrice":1,"shortOrderId":9,"chargeType":"c",)"
                   R"("combinePrice":"p","data":{}})",
                   "json value type error",
                   [](const OrderInfo::Fields& f) {
                       // These three checks pin the reading order: orderId and currencyPrice are
                       // filled before shortOrderId fails on the number 9, and chargeType, read
                       // later, stays empty.
                       EXPECT_EQ(f.orderId, L"o");
                       EXPECT_EQ(f.currencyPrice, L"1");
                       EXPECT_EQ(f.chargeType, L"");
                   }},
        ChargeCase{"NoOrderId", R"({"currencyPrice":1,"chargeType":"c"})",
                   "operator[] key out of range",
                   [](const OrderInfo::Fields& f) {
                       EXPECT_EQ(f.orderId, L"");
                       // The reply does hold a price, but orderId is read first and its absence
                       // stops the parse, so the price is never taken.
                       EXPECT_EQ(f.currencyPrice, L"");
                   }},
        ChargeCase{"NoData",
                   R"({"orderId":"o","currencyPrice":1,"chargeType":"c","combinePrice":"p"})",
                   "operator[] key out of range",
                   [](const OrderInfo::Fields& f) {
                       // data is read after combinePrice, so everything before it survives the
                       // failure.
                       EXPECT_EQ(f.combinePrice, L"p");
                       EXPECT_TRUE(f.data.is_null());
                   }},
        ChargeCase{"OptionsNull", "null", "operator[] called on a non-object object",
                   [](const OrderInfo::Fields& f) { EXPECT_EQ(f.orderId, L""); }}),
    [](const ::testing::TestParamInfo<ChargeCase>& info) { return std::string(info.param.name); });

// The values are in the order propName, propCount, propDes, virtualCoinUnit, virtualCoin; the unit
// comes before the amount.
OrderInfo::PayRequestCopies copies() {
    return {L"Gold", L"10", L"desc", L"unit", L"100"};
}

const char* const kGoodOptions =
    R"({"orderId":"o1","currencyPrice":6,"chargeType":"c","combinePrice":"p","data":{}})";

TEST(OrderInfoStore, OnlyAReplyReadWholeIsACreatedOrder) {
    OrderInfo stored;
    // The product id is always set, so it cannot tell a good reply from a bad one.
    EXPECT_FALSE(
        stored.storeCharge(OrderInfo::praseToChargeInfo(L"p", L"CNY", parse("{}")), copies()));
    EXPECT_TRUE(stored.storeCharge(OrderInfo::praseToChargeInfo(L"p", L"CNY", parse(kGoodOptions)),
                                   copies()));
    OrderInfo::Fields f = stored.get();
    EXPECT_EQ(f.orderId, L"o1");
    EXPECT_EQ(f.propName, L"Gold");
    EXPECT_EQ(f.propCount, L"10");
    EXPECT_EQ(f.propDes, L"desc");
    EXPECT_EQ(f.virtualCoinUnit, L"unit");
    EXPECT_EQ(f.virtualCoin, L"100");
    // A later reply that fails is judged alone and replaces the earlier order.
    EXPECT_FALSE(stored.storeCharge(
        OrderInfo::praseToChargeInfo(L"p2", L"USD", parse(R"({"orderId":"o2"})")), copies()));
    EXPECT_FALSE(stored.parsed());
    // The failed reply had only an order id, so o2 is kept while the charge type is empty rather
    // than the earlier order's "c". Nothing from the old order is merged in.
    EXPECT_EQ(stored.getOrderId(), L"o2");
    EXPECT_EQ(stored.getPropId(), L"p2");
    EXPECT_EQ(stored.getChargeType(), L"");
}

// A reply can parse completely and still not create an order: here every required member is
// present, but the order id is an empty text.
TEST(OrderInfoStore, ParsedReplyWithoutOrderOrProductIsNotCreated) {
    OrderInfo stored;
    EXPECT_FALSE(stored.storeCharge(
        OrderInfo::praseToChargeInfo(L"", L"",
                                     parse(R"({"orderId":"","currencyPrice":1,"chargeType":"c",)"
                                           R"("combinePrice":"p","data":{}})")),
        copies()));
}

// The product id always comes from the pay request, so only the reply's order id tells a created
// order from one that was not.
TEST(OrderInfoStore, TheOrderIdAloneDecidesWhetherAnOrderWasCreated) {
    const struct {
        const char* name;
        const char* options;
        bool created;
    } cases[] = {
        {"empty",
         R"({"orderId":"","currencyPrice":1,"chargeType":"1","combinePrice":"p","data":{}})",
         false},
        {"missing", R"({"currencyPrice":1,"chargeType":"1","combinePrice":"p","data":{}})", false},
        {"present",
         R"({"orderId":"O-1","currencyPrice":1,"chargeType":"1","combinePrice":"p",)"
         R"("data":{}})",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OrderInfo stored;
        EXPECT_EQ(stored.storeCharge(OrderInfo::praseToChargeInfo(L"P1", L"CNY", parse(c.options)),
                                     copies()),
                  c.created);
        // The product id is stored in the two refused cases as well, so a non-empty product id is
        // no sign of a created order.
        EXPECT_EQ(stored.getPropId(), L"P1");
    }
}

TEST(OrderInfoMove, LeavesTheSourceEmpty) {
    OrderInfo source = OrderInfo::praseToChargeInfo(L"p", L"CNY", parse(kGoodOptions));
    OrderInfo target(std::move(source));
    EXPECT_EQ(target.getOrderId(), L"o1");
    EXPECT_TRUE(target.parsed());
    // A moved-from std::wstring has no guaranteed content, so these checks hold OrderInfo to a
    // stronger promise: the source ends up empty, with null data and its parsed flag cleared.
    const OrderInfo::Fields left = source.get();  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(left.orderId, L"");
    EXPECT_EQ(left.propId, L"");
    EXPECT_EQ(left.currencyPrice, L"");
    EXPECT_TRUE(left.data.is_null());
    EXPECT_FALSE(source.parsed());
}

TEST(OrderInfoLocking, ReadersSeeOneWholeUpdate) {
    OrderInfo stored;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done) {
            // The copy must come from one get() call; reading the two ids through separate getters
            // could straddle an update and count a false tear.
            OrderInfo::Fields f = stored.get();
            // Each update pairs an order with its own product.
            if (!f.orderId.empty() && f.orderId.substr(1) != f.propId.substr(1)) ++torn;
            (void)stored.getData();
        }
    });
    for (int i = 0; i < 1000; ++i) {
        // Both ids end in the same digit, 0 to 6: for i = 9 they are o2 and p2. The reader drops
        // the first letter and compares the rest, so a mix of two updates shows up as different
        // digits.
        const std::wstring n = std::to_wstring(i % 7);
        Json options = parse(kGoodOptions);
        options["orderId"] = "o" + std::to_string(i % 7);
        stored.storeCharge(OrderInfo::praseToChargeInfo(L"p" + n, L"CNY", options), copies());
        // This writes the product id that is already stored, which adds a second writing call
        // without breaking the pair.
        stored.setPropId(L"p" + n);
    }
    // The flag must be set before join(), since the reader loops until it sees it.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
