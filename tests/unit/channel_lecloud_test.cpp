// The Lenovo game center channel against the stand-in Lenovo SDK loaded through the platform
// loader: start, login text, the login callback on the SDK's thread, account switch, the signed
// pay page (checked with the openssl tool against a key made for the run), the callback-address
// test, a missing SDK or export, and quit while the SDK is about to call back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "account/Venlark_Pay_Context.h"
#include "channels/Venlark_Channels_Manage.h"
#include "channels/channel_sdk_lecloud.h"
#include "channels/channel_sdk_lecloud_pay.h"
#include "core/Venlark_Settings.h"
#include "info/Venlark_Pay_Handlers.h"
#include "net/OrderInfo.h"
#include "net/RequestParamMaps.h"
#include "net/Venlark_Net_Settings.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/channel_login_check_server.h"
#include "tests/unit/channel_standin_drivers.h"
#include "tests/unit/entry_test_support.h"
#include "tools/secret/RSASign.h"

using namespace entry_test;
using namespace channel_test;
using namespace std::chrono_literals;

namespace {

std::string u8(const std::wstring& text) {
    return DataHelper::WideToUtf8(text);
}
std::string u8(const std::u16string& text) {
    return DataHelper::WideToUtf8(DataHelper::Utf16ToWide(text));
}

int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// An RSA key pair made for the run with the openssl tool; the private key's PEM body on one
// line is what prop.cfg holds as "privateKey".
class RunKey {
  public:
    static RunKey& get() {
        static RunKey key;
        return key;
    }
    const std::string& body() const { return body_; }

    // True when openssl verifies `base64Signature` of `data` under the public key.
    bool verify(const std::string& data, const std::string& base64Signature) const {
        folder_.write("data.bin", data);
        folder_.write("sig.b64", base64Signature);
        const std::string dir = folder_.path().string();
        if (run("openssl base64 -d -A -in " + dir + "/sig.b64 -out " + dir + "/sig.bin") != 0) {
            return false;
        }
        return run("openssl dgst -sha256 -verify " + dir + "/pub.pem -signature " + dir +
                   "/sig.bin " + dir + "/data.bin") == 0;
    }

  private:
    RunKey() {
        const std::string dir = folder_.path().string();
        EXPECT_EQ(run("openssl genrsa -traditional -out " + dir + "/priv.pem 2048"), 0);
        EXPECT_EQ(run("openssl rsa -in " + dir + "/priv.pem -pubout -out " + dir + "/pub.pem"), 0);
        std::istringstream pem(read_file(folder_.path() / "priv.pem"));
        for (std::string line; std::getline(pem, line);) {
            if (line.rfind("-----", 0) != 0) body_ += line;
        }
    }
    venlark_test::TempFolder folder_{"venlark-lenovo-key"};
    std::string body_;
};

// The URL's query as (name, raw value) pairs, in order.
std::vector<std::pair<std::string, std::string>> query_of(const std::string& url) {
    std::vector<std::pair<std::string, std::string>> out;
    const size_t q = url.find('?');
    if (q == std::string::npos) return out;
    std::istringstream parts(url.substr(q + 1));
    for (std::string part; std::getline(parts, part, '&');) {
        const size_t eq = part.find('=');
        out.emplace_back(part.substr(0, eq), eq == std::string::npos ? "" : part.substr(eq + 1));
    }
    return out;
}

std::string url_decode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The URLs the platform would have opened, and the pay results.
struct Opened {
    std::mutex mutex;
    std::vector<std::string> urls;
    std::vector<std::pair<int, std::string>> payResults;

    static Opened& get() {
        static Opened opened;
        return opened;
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return urls;
    }
};

void record_pay_result(int code, std::wstring, std::wstring text2) {
    std::lock_guard<std::mutex> lock(Opened::get().mutex);
    Opened::get().payResults.emplace_back(code, u8(text2));
}

std::vector<Call> calls_of(const std::string& slot) {
    std::vector<Call> out;
    for (const auto& c : Recorder::get().calls()) {
        if (c.slot == slot) out.push_back(c);
    }
    return out;
}

const char16_t kSuccess[] =
    u"{\"age\":\"18\",\"data\":{\"result\":\"true\",\"tgt\":\"TGT-SECRET-1\","
    u"\"token\":\"LPSUST-SECRET\",\"reason\":\"\",\"retcode\":\"0\"}}";

class Lenovo : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        ASSERT_TRUE(wait_no_login_check());
        venlark_testing::forget_lenovo_sdk();
        thirdLoginParamMap.clear();
        venlark::settings::set_prop_values(
            {{L"App_ID", L"APP-1"},
             {L"CP_ID", L"CP-9"},
             {L"Bizid", L"BIZ-3"},
             {L"privateKey", DataHelper::Utf8ToWide(RunKey::get().body())}});
        {
            std::lock_guard<std::mutex> lock(Opened::get().mutex);
            Opened::get().urls.clear();
            Opened::get().payResults.clear();
        }
        venlark::platform::set_url_recorder([](const std::string& url) {
            std::lock_guard<std::mutex> lock(Opened::get().mutex);
            Opened::get().urls.push_back(url);
        });
        savedPayResult_ = mPayResultCallback.load();
        mPayResultCallback.store(&record_pay_result);
        savedPayHost_.emplace(venlark::settings::LenovoPayHost, L"https://pay.lenovo.test/");
        channel = channel_sdk_lecloud::GetInstance();
    }
    void TearDown() override {
        standIn.reset();
        EXPECT_TRUE(wait_no_login_check());
        EntryFixture::TearDown();
        venlark_testing::forget_lenovo_sdk();
        venlark::platform::set_url_recorder(nullptr);
        mPayResultCallback.store(savedPayResult_);
        savedPayHost_.reset();
        venlark::settings::reset(venlark::settings::File::Prop);
        setRsaPrivateKeyPem(std::string());
        thirdLoginParamMap.clear();
        mSdkContext.mOrderInfo().clearOrderAndPropId();
    }

    // The order whose "data" the pay reads.
    static void store_order(const std::string& dataJson) {
        OrderInfo order = OrderInfo::praseToChargeInfo(
            L"P1", L"CNY",
            Json::parse(R"({"chargeType":"1","combinePrice":"650","currencyPrice":6.5,"data":)" +
                        dataJson + R"(,"orderId":"O-1","shortOrderId":"s-O-1"})"));
        mSdkContext.mOrderInfo().storeCharge(std::move(order), {});
    }

    static Venlark_Pay_Context pay_context(std::wstring totalFee = L"650") {
        Venlark_Pay_Context c;
        c.propId = L"P1";
        c.propName = L"金币 x10";
        c.outTradeNo = L"O-1";
        c.totalFee = std::move(totalFee);
        c.account = L"a&=#******+%b";
        c.Params = L"a=b&c";
        c.serverId = L"S 1";
        c.roleName = L"勇者";
        return c;
    }

    // Delivers `text` through the kept callback and waits until it returned.
    void deliver(const char16_t* text) {
        const int before = standIn.callbackCount();
        ASSERT_TRUE(standIn.callBack(text));
        ASSERT_TRUE(standIn.waitCallbacks(before + 1));
        EXPECT_TRUE(standIn.callback(before).result);
    }

    std::string tgt_of_next_pay() {
        store_order(R"({"lenovo_callback_url":"https://cp.test/n"})");
        Venlark_Pay_Context c = pay_context();
        EXPECT_EQ(channel->Channel_Pay(&c), 0);
        const auto urls = Opened::get().all();
        if (urls.empty()) return "<no page>";
        for (const auto& [name, value] : query_of(urls.back())) {
            if (name == "tgt") return url_decode(value);
        }
        return "<no tgt>";
    }

    // Waits until the test's login checks have reached slot 16 `results` times in all.
    void expect_login_checked(size_t results = 1) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (calls_of("loginResult").size() < results) {
            ASSERT_LT(std::chrono::steady_clock::now(), until);
            Recorder::get().waitCalls(Recorder::get().calls().size() + 1, 50ms);
        }
        EXPECT_TRUE(wait_no_login_check());
    }

    LogCapture log;
    LoginCheckServer server;
    LenovoStandIn standIn;
    channel_sdk_interface* channel = nullptr;

  private:
    PayResultHandler savedPayResult_ = nullptr;
    std::optional<venlark::settings::Override<std::wstring>> savedPayHost_;
};

}  // namespace

TEST_F(Lenovo, JoinsTheRegistryUnderItsName) {
    Venlark_Channels_Manage::Load(L"channel_sdk_lecloud");
    EXPECT_EQ(p_channel_sdk_interface.load(), channel);
    EXPECT_EQ(channel->Channel_LoginEx(L"{}"), -1);
    EXPECT_EQ(channel->Channel_ExitGame(), -1);
    EXPECT_EQ(channel->Venlark_Channel_Spreads(L"k", L"{}"), -1);
    EXPECT_EQ(channel->Channel_Pay_Prepare(nullptr, Json::object()), 0);
    EXPECT_EQ(channel->Channel_GetExtendInfo(), L"{}");
}

TEST_F(Lenovo, InitStartsTheSdkAndLoginSendsTheSortedCompactText) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    EXPECT_EQ(standIn.initCount(), 1);
    const std::string pem = getRsaPrivateKeyPem();
    EXPECT_EQ(pem, "-----BEGIN RSA PRIVATE KEY-----\n" + RunKey::get().body() +
                       "\n-----END RSA PRIVATE KEY-----");

    standIn.setLoginResult(7);
    EXPECT_EQ(channel->Channel_Login(0), 7);
    ASSERT_EQ(standIn.loginCount(), 1);
    EXPECT_EQ(
        u8(standIn.loginText(0)),
        R"({"appid":"APP-1","bizid":"BIZ-3","cpid":"CP-9","key":")" + RunKey::get().body() + "\"}");
    // A second start starts the SDK again; the library stays loaded.
    ASSERT_EQ(channel->Channel_Init(), 0);
    EXPECT_EQ(standIn.initCount(), 2);
}

TEST_F(Lenovo, ASuccessfulCallbackFillsTheLoginParametersOnTheSdkThread) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    standIn.pushReply(kSuccess, 10);
    ASSERT_EQ(channel->Channel_Login(0), 0);
    ASSERT_TRUE(standIn.waitCallbacks(1));
    EXPECT_TRUE(standIn.callback(0).result);
    EXPECT_NE(standIn.callback(0).thread, std::this_thread::get_id());
    EXPECT_EQ(thirdLoginParamMap.snapshot(), (std::map<std::wstring, std::wstring>{
                                                 {L"age", L"18"},
                                                 {L"isPCSDK", L"1"},
                                                 {L"lpsust", L"LPSUST-SECRET"},
                                                 {L"realm", L"APP-1"},
                                             }));

    // The login check goes out with the platform code and those parameters, and its success
    // reaches slots 6 and 16 from a pool worker.
    ASSERT_TRUE(server.waitForChecks(1));
    const Json body = server.body(0);
    EXPECT_EQ(body.value("service", ""), "kest.platform.ucenter.thirdHiddenLogin");
    EXPECT_EQ(body.value("userPlatformId", ""), "0202");
    EXPECT_EQ(body["sdkParams"],
              Json::parse(R"({"age":"18","isPCSDK":"1","lpsust":"LPSUST-SECRET",)"
                          R"("realm":"APP-1"})"));
    ASSERT_TRUE(Recorder::get().waitCalls(2));
    const auto success = calls_of("loginSuccess");
    const auto result = calls_of("loginResult");
    ASSERT_EQ(success.size(), 1u);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(success[0].text1, "SESSION-9");
    EXPECT_EQ(success[0].text2, "U-CHK");
    for (const auto& call : {success[0], result[0]}) {
        EXPECT_NE(call.thread, std::this_thread::get_id());
        EXPECT_NE(call.thread, standIn.callback(0).thread);
    }
    EXPECT_TRUE(calls_of("loginFail").empty());
    EXPECT_TRUE(wait_no_login_check());
    EXPECT_EQ(tgt_of_next_pay(), "TGT-SECRET-1");
}

TEST_F(Lenovo, EveryOtherCallbackIsAFailureOnTheSdkThread) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    const struct {
        const char16_t* text;
        const char* message;
    } cases[] = {
        {u"{}", R"({"message":""})"},
        {u"{\"age\":\"18\"}", R"({"message":""})"},
        {u"{\"data\":{\"result\":\"false\",\"reason\":\"密码错误\"}}", R"({"message":"密码错误"})"},
        {u"{\"data\":{\"result\":true,\"reason\":\"r\"}}", R"({"message":"r"})"},
        {u"{\"data\":{\"result\":\"TRUE\"}}", R"({"message":""})"},
        {u"{\"data\":\"true\"}", R"({"message":""})"},
        {u"{\"data\":{\"result\":\"true\"},\"age\":[1]}", nullptr},
        {u"[1,2]", R"({"message":""})"},
        {u"not json", R"({"message":""})"},
        {nullptr, R"({"message":""})"},
    };
    size_t fails = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message == nullptr ? "success" : c.message);
        thirdLoginParamMap.clear();
        const int index = standIn.callbackCount();
        deliver(c.text);
        const auto failures = calls_of("loginFail");
        if (c.message == nullptr) {
            // An "age" that is no text is read as empty; the login still succeeds.
            EXPECT_EQ(thirdLoginParamMap.get(L"age"), L"");
            EXPECT_EQ(thirdLoginParamMap.get(L"isPCSDK"), L"1");
            expect_login_checked();
            EXPECT_EQ(calls_of("loginFail").size(), fails);
            EXPECT_EQ(calls_of("loginSuccess").size(), 1u);
            continue;
        }
        ASSERT_EQ(failures.size(), ++fails);
        EXPECT_EQ(failures.back().code, -1);
        EXPECT_EQ(failures.back().text1, c.message);
        EXPECT_EQ(failures.back().thread, standIn.callback(index).thread);
        EXPECT_TRUE(thirdLoginParamMap.empty());
    }
    // A text nested far too deep for any reader is one more failure.
    std::u16string deep(100000, u'[');
    deep.append(100000, u']');
    deliver(deep.c_str());
    ASSERT_EQ(calls_of("loginFail").size(), fails + 1);
    EXPECT_EQ(calls_of("loginFail").back().text1, R"({"message":""})");

    // The failures themselves record no event.
    for (const auto& e : Recorder::get().events()) {
        EXPECT_NE(e.params.count("eventKey") ? e.params.at("eventKey") : "", "BaseSdkLoginFail");
    }
}

TEST_F(Lenovo, TheTgtStaysAfterAFailureAndEmptiesWithACallbackWithoutOne) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    deliver(u"{\"data\":{\"result\":\"false\",\"tgt\":\"TGT-KEPT\",\"reason\":\"x\"}}");
    ASSERT_EQ(calls_of("loginFail").size(), 1u);
    EXPECT_EQ(tgt_of_next_pay(), "TGT-KEPT");
    deliver(u"{\"data\":{\"result\":\"true\",\"token\":\"T\"}}");
    expect_login_checked();
    EXPECT_EQ(tgt_of_next_pay(), "");
}

TEST_F(Lenovo, SwitchAccountTellsTheGameOnItsThreadThenLogsInAgain) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    ASSERT_EQ(channel->Channel_Login(0), 0);
    channel->Channel_SwitchAccount();
    const auto switches = calls_of("switchAccount");
    ASSERT_EQ(switches.size(), 1u);
    EXPECT_EQ(switches[0].code, 1);
    EXPECT_EQ(switches[0].text1, "");
    EXPECT_EQ(switches[0].text2, "");
    EXPECT_EQ(switches[0].thread, std::this_thread::get_id());
    ASSERT_EQ(standIn.loginCount(), 2);
    EXPECT_EQ(standIn.loginText(1), standIn.loginText(0));
}

TEST_F(Lenovo, PayOpensTheSignedPageWithEveryParameterInOrder) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    store_order(R"({"lenovo_callback_url":"https://cp.test/notify?x=1"})");
    Venlark_Pay_Context c = pay_context();
    ASSERT_EQ(channel->Channel_Pay(&c), 0);
    const auto urls = Opened::get().all();
    ASSERT_EQ(urls.size(), 1u);
    const std::string& url = urls[0];
    EXPECT_EQ(url.rfind("https://pay.lenovo.test/front-wdsdk/pay/index.html?", 0), 0u) << url;

    const auto query = query_of(url);
    std::vector<std::string> names;
    for (const auto& entry : query) names.push_back(entry.first);
    EXPECT_EQ(names,
              (std::vector<std::string>{"account", "appId", "bizid", "extraCommonParam",
                                        "notifyUrl", "outTradeNo", "partner", "role", "server",
                                        "sign_type", "subject", "tgt", "totalFee", "sign"}));
    std::map<std::string, std::string> values;
    for (const auto& [name, raw] : query) values[name] = url_decode(raw);
    // Only "*" of the account stays as it is; its other characters cannot rewrite the query.
    EXPECT_EQ(query[0].second, "a%26%3D%23******%2B%25b");
    EXPECT_EQ(values["account"], "a&=#******+%b");
    EXPECT_EQ(values["extraCommonParam"], "a=b&c");
    EXPECT_EQ(values["notifyUrl"], "https://cp.test/notify?x=1");
    EXPECT_EQ(values["subject"], "金币 x10");
    EXPECT_EQ(values["role"], "勇者");
    EXPECT_EQ(values["server"], "S 1");
    EXPECT_EQ(values["totalFee"], "6.5");
    EXPECT_EQ(values["sign_type"], "RSA2");
    EXPECT_EQ(values["tgt"], "");
    EXPECT_EQ(values["partner"], "CP-9");
    EXPECT_EQ(values["appId"], "APP-1");
    EXPECT_EQ(values["bizid"], "BIZ-3");
    EXPECT_EQ(values["outTradeNo"], "O-1");

    // The signed text: the non-empty parameters in the same order, unencoded, in UTF-8.
    const std::string signedText =
        "account=a&=#******+%b&appId=APP-1&bizid=BIZ-3&extraCommonParam=a=b&c&"
        "notifyUrl=https://cp.test/notify?x=1&outTradeNo=O-1&partner=CP-9&role=勇者&"
        "server=S 1&sign_type=RSA2&subject=金币 x10&totalFee=6.5";
    EXPECT_TRUE(RunKey::get().verify(signedText, values["sign"]));
    EXPECT_FALSE(RunKey::get().verify(signedText + "&tgt=", values["sign"]));

    const auto lines = log.matching("channel_sdk_lecloud::Channel_Pay,url=");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[0].utf8.rfind("[VenlarkSDK]channel_sdk_lecloud::Channel_Pay,url=https://", 0),
              0u);
}

TEST_F(Lenovo, TotalFeeIsTheCombinePriceInHundredthsExactlyInShortestForm) {
    const struct {
        const wchar_t* combinePrice;
        const wchar_t* totalFee;
    } cases[] = {
        {L"600", L"6"},
        {L"650", L"6.5"},
        {L"1", L"0.01"},
        {L"12345", L"123.45"},
        {L"6.00", L"0.06"},
        {L"1.005", L"0.01005"},  // a double would give 0.010049999999999998
        {L"0.5", L"0.005"},
        {L".5", L"0.005"},
        {L"5.", L"0.05"},
        {L"007", L"0.07"},
        {L"1e2", L"1"},
        {L"1E+2", L"1"},
        {L"100e-2", L"0.01"},
        {L"1000000000", L"10000000"},
        {L"1e9", L"10000000"},
        {L"999999999.99", L"9999999.9999"},
        {L"0.0000000000000001", L"0.000000000000000001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u8(TotalFeeText(c.combinePrice)), u8(c.totalFee)) << u8(c.combinePrice);
    }
    // Not a number, or not a price: not above 0, above 10^9, finer than 10^-18 of the currency.
    for (const wchar_t* bad : {L"12x",        L" 600",         L"600 ",   L"abc",
                               L"+5",         L"inf",          L"nan",    L"6,5",
                               L".",          L"e5",           L"1e",     L"1e+",
                               L"0x10",       L"--1",          L"1..2",   L"",
                               L"0",          L"0.00",         L"-0",     L"-1",
                               L"-650",       L"1e308",        L"1e-308", L"1e999999999999",
                               L"1000000001", L"1000000000.5", L"1e10",   L"0.00000000000000001"}) {
        EXPECT_THROW(TotalFeeText(bad), std::invalid_argument) << u8(bad);
    }
}

TEST_F(Lenovo, EveryPayThatOpensNoPageReports106) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    const struct {
        const char* name;
        std::wstring combinePrice;
        std::string data;
        std::wstring payHost;  // empty: the fixture's
        bool openerMissing;
        const char* line;
    } cases[] = {
        {"not a number", L"12x", R"({"lenovo_callback_url":"https://cp.test/n"})", L"", false,
         "combinePrice is not a number: 12x"},
        {"negative", L"-1", R"({"lenovo_callback_url":"https://cp.test/n"})", L"", false,
         "combinePrice is not an amount above 0 and up to 1e9: -1"},
        {"zero", L"0", R"({"lenovo_callback_url":"https://cp.test/n"})", L"", false,
         "combinePrice is not an amount above 0 and up to 1e9: 0"},
        {"empty", L"", R"({"lenovo_callback_url":"https://cp.test/n"})", L"", false,
         "combinePrice is empty"},
        {"absurd", L"1e308", R"({"lenovo_callback_url":"https://cp.test/n"})", L"", false,
         "combinePrice is not an amount above 0 and up to 1e9: 1e308"},
        {"infinite", L"inf", R"({"lenovo_callback_url":"https://cp.test/n"})", L"", false,
         "combinePrice is not a number: inf"},
        {"callback address no text", L"650", R"({"lenovo_callback_url":5})", L"", false,
         "json value type error: expected string"},
        {"opener refuses the host", L"650", R"({"lenovo_callback_url":"https://cp.test/n"})",
         L"javascript:alert(1)//", false, "the pay page did not open"},
        {"no opener", L"650", R"({"lenovo_callback_url":"https://cp.test/n"})", L"", true,
         "the pay page did not open"},
    };
    const std::wstring fixturePayHost = venlark::settings::LenovoPayHost.get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        {
            std::lock_guard<std::mutex> lock(Opened::get().mutex);
            Opened::get().payResults.clear();
        }
        venlark::settings::LenovoPayHost.set(c.payHost.empty() ? fixturePayHost : c.payHost);
        if (c.openerMissing) {
            venlark::platform::set_url_recorder(nullptr);
            venlark::platform::set_url_opener("venlark-no-such-opener");
        }
        store_order(c.data);
        Venlark_Pay_Context context = pay_context(c.combinePrice);
        EXPECT_EQ(channel->Channel_Pay(&context), -1);
        if (c.openerMissing) {
            venlark::platform::set_url_opener(std::string());
            venlark::platform::set_url_recorder([](const std::string& url) {
                std::lock_guard<std::mutex> lock(Opened::get().mutex);
                Opened::get().urls.push_back(url);
            });
        }
        EXPECT_TRUE(Opened::get().all().empty());
        const auto lines = log.matching(c.line);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 0);
        std::lock_guard<std::mutex> lock(Opened::get().mutex);
        EXPECT_EQ(Opened::get().payResults,
                  (std::vector<std::pair<int, std::string>>{{106, "P1"}}));
    }
    venlark::settings::LenovoPayHost.set(fixturePayHost);
}

TEST_F(Lenovo, TheSignedPageCarriesTheExactAmount) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    for (const auto& [price, fee] : {std::pair{L"1.005", "0.01005"}, std::pair{L"6.00", "0.06"},
                                     std::pair{L"1000000000", "10000000"}}) {
        store_order(R"({"lenovo_callback_url":"https://cp.test/n"})");
        Venlark_Pay_Context c = pay_context(price);
        ASSERT_EQ(channel->Channel_Pay(&c), 0);
        std::map<std::string, std::string> values;
        for (const auto& [name, raw] : query_of(Opened::get().all().back())) {
            values[name] = url_decode(raw);
        }
        EXPECT_EQ(values["totalFee"], fee);
        const std::string signedText =
            "account=a&=#******+%b&appId=APP-1&bizid=BIZ-3&extraCommonParam=a=b&c&"
            "notifyUrl=https://cp.test/n&outTradeNo=O-1&partner=CP-9&role=勇者&"
            "server=S 1&sign_type=RSA2&subject=金币 x10&totalFee=" +
            std::string(fee);
        EXPECT_TRUE(RunKey::get().verify(signedText, values["sign"])) << fee;
    }
    std::lock_guard<std::mutex> lock(Opened::get().mutex);
    EXPECT_TRUE(Opened::get().payResults.empty());
}

TEST_F(Lenovo, WithoutAUsableKeyNoPageOpensAndThePayReports106) {
    for (const wchar_t* key : {L"", L"not-a-key"}) {
        venlark::settings::LenovoPrivateKey.set(key);
        ASSERT_EQ(channel->Channel_Init(), 0);
        store_order(R"({"lenovo_callback_url":"https://cp.test/n"})");
        Venlark_Pay_Context c = pay_context();
        EXPECT_EQ(channel->Channel_Pay(&c), -1);
    }
    EXPECT_TRUE(Opened::get().all().empty());
    std::lock_guard<std::mutex> lock(Opened::get().mutex);
    EXPECT_EQ(Opened::get().payResults,
              (std::vector<std::pair<int, std::string>>{{106, "P1"}, {106, "P1"}}));
}

TEST_F(Lenovo, SpecialAttributesNeedANonEmptyCallbackAddress) {
    Venlark_Channels_Manage::Load(L"channel_sdk_lecloud");
    const struct {
        const char* data;
        bool expected;
    } cases[] = {
        {R"({"lenovo_callback_url":"https://cp.test/n"})", true},
        {R"({"lenovo_callback_url":""})", false},
        {R"({"other":"x"})", false},
        {R"([])", false},
        {R"(null)", false},
        {R"("lenovo_callback_url")", false},
        {R"({"lenovo_callback_url":5})", false},
        {R"({"lenovo_callback_url":null})", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Venlark_Channels_Manage::Venlark_SetSpecialAttributes(Json::parse(c.data)),
                  c.expected)
            << c.data;
    }
    EXPECT_THROW(channel->Channel_SetSpecialAttributes(Json::parse(R"({"lenovo_callback_url":5})")),
                 std::exception);
}

TEST_F(Lenovo, NoPrivateKeyTgtOrLpsustReachesALogLine) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    standIn.pushReply(kSuccess);
    ASSERT_EQ(channel->Channel_Login(0), 0);
    ASSERT_TRUE(standIn.waitCallbacks(1));
    expect_login_checked();
    channel->Channel_SwitchAccount();
    EXPECT_EQ(tgt_of_next_pay(), "TGT-SECRET-1");
    ASSERT_FALSE(log.matching("Channel_Pay,url=").empty());
    const std::string keyPiece = RunKey::get().body().substr(40, 40);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.utf8.find(keyPiece), std::string::npos) << line.utf8;
        EXPECT_EQ(line.utf8.find("TGT-SECRET-1"), std::string::npos) << line.utf8;
        EXPECT_EQ(line.utf8.find("LPSUST-SECRET"), std::string::npos) << line.utf8;
    }
}

class LenovoWithout : public EntryFixture {
  protected:
    void SetUp() override {
        EntryFixture::SetUp();
        venlark_testing::forget_lenovo_sdk();
    }
    void TearDown() override {
        EntryFixture::TearDown();
        venlark_testing::forget_lenovo_sdk();
    }

    // Login and switch both tell the game at once, on the caller's thread.
    void expect_failures_reported(channel_sdk_interface* channel) {
        EXPECT_EQ(channel->Channel_Login(0), -1);
        channel->Channel_SwitchAccount();
        const auto calls = Recorder::get().calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].slot, "loginFail");
        EXPECT_EQ(calls[1].slot, "switchAccount");
        EXPECT_EQ(calls[2].slot, "loginFail");
        for (const auto& call : {calls[0], calls[2]}) {
            EXPECT_EQ(call.code, -1);
            EXPECT_EQ(call.text1, R"({"message":""})");
            EXPECT_EQ(call.thread, std::this_thread::get_id());
        }
    }

    LogCapture log;
};

TEST_F(LenovoWithout, TheLibraryLoginAndSwitchReportAFailure) {
    LenovoStandIn standIn(standin_folder(), /*onSearchList=*/false);
    channel_sdk_interface* channel = channel_sdk_lecloud::GetInstance();
    EXPECT_EQ(channel->Channel_Init(), 0);
    EXPECT_EQ(log.matching("PCGameSDK.dll not loaded").size(), 1u);
    EXPECT_EQ(standIn.initCount(), 0);
    expect_failures_reported(channel);
}

TEST_F(LenovoWithout, TheLoginExportNothingIsStarted) {
    LenovoStandIn standIn(standin_folder() + "/no_login_export");
    channel_sdk_interface* channel = channel_sdk_lecloud::GetInstance();
    EXPECT_EQ(channel->Channel_Init(), 0);
    EXPECT_EQ(log.matching("PCGameSDK.dll lacks LGSDKLogin").size(), 1u);
    EXPECT_EQ(standIn.initCount(), 0);
    expect_failures_reported(channel);
}

TEST_F(Lenovo, ACallbackAfterQuitOnlyReturns) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    standIn.holdNext();
    standIn.pushReply(kSuccess);
    ASSERT_EQ(channel->Channel_Login(0), 0);
    ASSERT_TRUE(standIn.waitHeld());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel->Channel_Release(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    log.clear();
    standIn.releaseHeld();
    ASSERT_TRUE(standIn.waitCallbacks(1));
    EXPECT_TRUE(standIn.callback(0).result);
    EXPECT_TRUE(thirdLoginParamMap.empty());
    EXPECT_TRUE(Recorder::get().calls().empty());
    EXPECT_TRUE(log.lines().empty());

    // The next start takes callbacks again.
    ASSERT_EQ(channel->Channel_Init(), 0);
    deliver(u"{}");
    EXPECT_EQ(calls_of("loginFail").size(), 1u);
}

namespace {
std::atomic<channel_sdk_interface*> g_quitFromInside{nullptr};
std::atomic<int64_t> g_insideReleaseMicros{-1};

void quit_inside_login_fail(int, const char16_t*, int) {
    const auto begin = std::chrono::steady_clock::now();
    g_quitFromInside.load()->Channel_Release();
    g_insideReleaseMicros = std::chrono::duration_cast<std::chrono::microseconds>(
                                std::chrono::steady_clock::now() - begin)
                                .count();
}
}  // namespace

TEST_F(Lenovo, AGameThatQuitsFromInsideItsLoginCallbackDoesNotWaitForItself) {
    ASSERT_EQ(channel->Channel_Init(), 0);
    VenlarkSDKInitStruct table = recording_table();
    table.onLoginFail = &quit_inside_login_fail;
    install_table(table);
    g_quitFromInside = channel;
    g_insideReleaseMicros = -1;
    deliver(u"{}");
    ASSERT_GE(g_insideReleaseMicros.load(), 0);
    // The quit's wait for callbacks (a second) does not count the caller's own.
    EXPECT_LT(g_insideReleaseMicros.load(), 500000);
    // Later callbacks only return.
    deliver(u"{}");
    EXPECT_TRUE(Recorder::get().calls().empty());
}
