// Platform codes and names, the field joiner and the customer-service address.
#include <gtest/gtest.h>

#include "core/Venlark_Globals.h"
#include "core/Venlark_Init_Config.h"
#include "core/Venlark_Settings.h"
#include "net/InitInfo.h"
#include "net/ServiceUtilities.h"

TEST(ServiceUtilities, PlatformCodesAndNames) {
    struct Case {
        const wchar_t* code;
        const wchar_t* name;
    } known[] = {{L"0330", L"google"}, {L"0231", L"fb"}, {L"0325", L"twitter"}, {L"0488", L"vk"}};
    // Both directions are checked for the same pair, so a new platform has to be added to both
    // lookups.
    for (const Case& c : known) {
        EXPECT_EQ(platform_code_to_name(c.code), c.name);
        EXPECT_EQ(platform_name_to_code(c.name), c.code);
    }
    // The two lookups fail differently: an unknown code gives an empty name, but an unknown name
    // gives L"0001". A name therefore does not always survive the trip: L"email" becomes L"0001",
    // which turns back into L"".
    EXPECT_EQ(platform_code_to_name(L"0001"), L"");
    EXPECT_EQ(platform_code_to_name(L""), L"");
    EXPECT_EQ(platform_name_to_code(L"email"), L"0001");
    // Names are compared with their case, so L"Google" is unknown although L"google" is L"0330".
    EXPECT_EQ(platform_name_to_code(L"Google"), L"0001");
    EXPECT_EQ(platform_name_to_code(L"unknown"), L"0001");
}

TEST(ServiceUtilities, AppendField) {
    // An empty field is written as "-" and so keeps its place between the bars. A field that is
    // itself "-" gives the same text, and a reader cannot tell the two apart.
    EXPECT_EQ(append_field(L""), L"-|");
    EXPECT_EQ(append_field(L"-"), L"-|");
    EXPECT_EQ(append_field(L"5.0.1.110"), L"5.0.1.110|");
}

namespace {

class CustomerServiceUrlTest : public testing::Test {
  protected:
    void SetUp() override { customerServiceUrl.clear(); }
    void TearDown() override {
        venlark::settings::initGscUrl.set({});
        PlatformInterfaceVersion.set(savedVersion_);
        customerServiceUrl.clear();
    }
    // The front address comes only from a version 1 INIT reply.
    void setGscFront(const std::wstring& url) {
        PlatformInterfaceVersion.set(1);
        ASSERT_TRUE(mSdkContext.mInitInfo().praseToBaseInfo(
            LR"({"status":"0","reset":"1000","desc":"","initBilling":{"url":"b"},)"
            LR"("initStatistics":{"url":"s"},"initUser":{"url":"e","initHeartbeat":"1",)"
            LR"("heartbeatUrl":"h","emailSwitch":"0","mobileSwitch":"0"},"initGscFront":{"url":")" +
            url + LR"("}})"));
    }
    int savedVersion_ = PlatformInterfaceVersion.get();
};

}  // namespace

TEST_F(CustomerServiceUrlTest, HostAndSchemeOfTheFrontAddress) {
    // The scheme is matched in any case and written in lower case, while the host keeps its case
    // and port. Path and query give way to the fixed page. With an empty host, as in the third
    // case, the text after the third slash stays in the result.
    struct Case {
        const wchar_t* address;
        const wchar_t* expected;
    } cases[] = {
        {L"HTTPS://Gsc.Example.com:8443/path/page?x=1",
         L"https://Gsc.Example.com:8443/customerservice/sdk/001012.htm"},
        {L"http://gsc.example.com", L"http://gsc.example.com/customerservice/sdk/001012.htm"},
        {L"https:///only-path", L"https:///only-path/customerservice/sdk/001012.htm"},
    };
    for (const Case& c : cases) {
        setGscFront(c.address);
        build_customer_service_url();
        EXPECT_EQ(customerServiceUrl, c.expected) << c.address;
    }
    // Another scheme keeps what the last call made.
    setGscFront(L"ftp://gsc.example.com/x");
    // The expected value is the result of the last case above, so adding or reordering cases
    // changes what this check must name.
    build_customer_service_url();
    EXPECT_EQ(customerServiceUrl, L"https:///only-path/customerservice/sdk/001012.htm");
}

TEST_F(CustomerServiceUrlTest, ConfiguredAddressWhenTheReplyNamesNone) {
    setGscFront(L"");
    venlark::settings::initGscUrl.set(L"https://cs.example.com/base");
    build_customer_service_url();
    EXPECT_EQ(customerServiceUrl, L"https://cs.example.com/customerservice/sdk/001012.htm");
    venlark::settings::initGscUrl.set({});
    build_customer_service_url();
    EXPECT_EQ(customerServiceUrl, L"");
}
