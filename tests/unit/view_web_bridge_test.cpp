#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "account/Venlark_Page_Request.h"
#include "core/DataHelper.h"
#include "core/LocaleRes.h"
#include "core/Venlark_Globals.h"
#include "core/Venlark_KeepLoaded.h"
#include "core/Venlark_Settings.h"
#include "platform/Platform.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UiStandIn.h"
#include "view/Venlark_Open_Pages.h"
#include "view/Venlark_Ui_Library.h"
#include "view/Venlark_User_Center.h"
#include "view/Venlark_View_Settings.h"
#include "view/Venlark_Web_Bridge.h"
#include "view/browser_sdk_ui_callback.h"

namespace {

namespace vs = venlark_ui_standin;

const std::wstring kUserCenter = L"https://pages.test/ucenter/index.html?";
const std::wstring kSwitchAccount = L"https://pages.test/ucenter/index.html?type=2";
const std::wstring kServicePage = L"https://cs.test/customerservice/sdk/001012.htm";

class WebBridge : public ::testing::Test {
  protected:
    void SetUp() override {
        venlark_testing::forget_ui_library();
        saved_.emplace();
        venlark::settings::UserCenterPageUrl.set(kUserCenter);
        venlark::settings::SwitchAccountPageUrl.set(kSwitchAccount);
        mGetDpiForWindow.store(nullptr);
        venlark::platform::set_system_dpi(96);
        mCefSubProcess.reset();
        mLocaleName.set(L"zh_cn");
    }
    void TearDown() override {
        mLocaleName.set(L"");
        saved_.reset();
        mGetDpiForWindow.store(nullptr);
        venlark::platform::set_system_dpi(96);
        mCefSubProcess.reset();
        venlark_testing::forget_ui_library();
    }
    static void useSystemDpi(unsigned int dpi) {
        venlark::platform::set_system_dpi(dpi);
        mGetDpiForWindow.store(reinterpret_cast<GetDpiForWindowFn>(
            venlark::platform::lookup_system_function("user32.dll", "GetDpiForWindow")));
    }

    LogCapture log;

  private:
    std::optional<venlark::settings::Saved> saved_;
};

// Opens the three pages; the stand-in's windows 0, 1 and 2.
void open_all_three() {
    open_user_center_page();
    open_switch_account_page();
    open_sdk_web_page(kServicePage, {});
}

TEST_F(WebBridge, PagesAreSizedForTheScreensDpi) {
    struct Case {
        int dpi;  // 0: the system has no GetDpiForWindow (and its DPI is 120)
        int accountW, accountH, webW, webH;
    };
    // Sizes are the 96 DPI values times dpi / 96, rounded down. At 120, 544 becomes 680; at 110,
    // 532 gives 609.58 and so 609, and 600 gives 687.5 and so 687.
    for (Case c : {Case{96, 544, 532, 600, 576}, Case{120, 680, 665, 750, 720},
                   Case{110, 623, 609, 687, 660}, Case{0, 544, 532, 600, 576}}) {
        SCOPED_TRACE(c.dpi);
        UiStandIn ui;
        if (c.dpi == 0) {
            mGetDpiForWindow.store(nullptr);
            // The system DPI of 120 is a trap: without the per-window function the expected sizes
            // stay at those for 96.
            venlark::platform::set_system_dpi(120);
        } else {
            useSystemDpi(static_cast<unsigned>(c.dpi));
        }
        open_all_three();
        ASSERT_EQ(ui.openCount(), 3);
        for (int window : {0, 1}) {
            EXPECT_EQ(ui.open(window).width, c.accountW);
            EXPECT_EQ(ui.open(window).height, c.accountH);
        }
        EXPECT_EQ(ui.open(2).width, c.webW);
        EXPECT_EQ(ui.open(2).height, c.webH);
    }
}

TEST_F(WebBridge, AccountPagesCarryTheLanguageAndNothingElse) {
    UiStandIn ui;
    mLocaleName.set(L"en_gb");
    open_user_center_page();
    open_switch_account_page();
    ASSERT_EQ(ui.openCount(), 2);
    const vs::OpenRecord center = ui.open(0);
    const vs::OpenRecord change = ui.open(1);
    // The language is appended as "&language=" in both cases. An address ending in "?" therefore
    // gets "?&", while one that has a type already continues its query.
    EXPECT_EQ(center.url, u"https://pages.test/ucenter/index.html?&language=en_gb");
    EXPECT_EQ(change.url, u"https://pages.test/ucenter/index.html?type=2&language=en_gb");
    for (const auto& r : {center, change}) {
        // The table's address tells which kind of object was built; account pages and service
        // pages use different tables.
        EXPECT_EQ(r.ops, &browser_sdk_ui_callback::kOps);
        EXPECT_TRUE(r.languageGiven);
        EXPECT_EQ(r.language, u"en_gb");
        EXPECT_EQ(r.web_page, 0);
        EXPECT_EQ(r.reserved1, 0);
        EXPECT_EQ(r.reserved2, 0);
        // The object is read by another library, so even its unused bytes have a defined value of
        // zero.
        for (uint8_t byte : r.padding) EXPECT_EQ(byte, 0);
        EXPECT_EQ(r.parent_window, nullptr);
        EXPECT_EQ(r.extra_json, nullptr);
        EXPECT_EQ(r.sub_process_path, nullptr);
        EXPECT_EQ(r.cleanup, nullptr);
        EXPECT_EQ(r.ui_context, nullptr);
        EXPECT_EQ(r.ui_command, nullptr);
        // A default id would mean that no thread was recorded. The next check then shows that the
        // open ran on the caller's thread.
        EXPECT_NE(r.thread, std::thread::id());
        EXPECT_EQ(r.thread, std::this_thread::get_id());
    }
}

TEST_F(WebBridge, TheBuiltInAddressesLeaveRoomForTheLanguage) {
    const Venlark_View_Settings builtIn = defaultViewSettings();
    // Calling back() on an empty string is undefined, so the test stops here if the address is
    // missing.
    ASSERT_FALSE(builtIn.userCenterPageUrl.empty());
    EXPECT_EQ(builtIn.userCenterPageUrl.back(), L'?');
    // The question mark is both the first and the last character of its kind, so "&language=" can
    // follow it directly.
    EXPECT_EQ(builtIn.userCenterPageUrl.find(L'?'), builtIn.userCenterPageUrl.size() - 1);
    // Seven is the length of "?type=2".
    EXPECT_EQ(builtIn.switchAccountPageUrl.substr(builtIn.switchAccountPageUrl.size() - 7),
              L"?type=2");
}

TEST_F(WebBridge, PagesPointAtTheKeptCefSubProcess) {
    mCefSubProcess = u"/opt/game/cef_helper";
    UiStandIn ui;
    open_all_three();
    // A later start-up with another path leaves the open pages' copies as they were.
    mCefSubProcess = u"/opt/other/helper-with-a-much-longer-name-than-before";
    mCefSubProcess.reset();
    for (int window : {0, 1, 2}) {
        const vs::OpenRecord r = ui.open(window);
        ASSERT_NE(r.sub_process_path, nullptr);
        // The pointer is followed only now, after both changes. If it led into the global's text
        // it would show another path or freed memory.
        EXPECT_EQ(std::u16string(r.sub_process_path), u"/opt/game/cef_helper");
        EXPECT_EQ(r.subProcessPathText, u"/opt/game/cef_helper");
    }
}

TEST_F(WebBridge, TheServicePageCarriesItsParametersAsJson) {
    UiStandIn ui;
    open_sdk_web_page(kServicePage, {});
    // The parameters are given as b, a and expected as a, b: the JSON is in key order, with the
    // quotes inside the value escaped.
    open_sdk_web_page(kServicePage, {{L"b", L"2"}, {L"a", L"中文 \"q\""}});
    ASSERT_EQ(ui.openCount(), 2);
    const vs::OpenRecord empty = ui.open(0);
    EXPECT_EQ(empty.ops, &Venlark_Web_Bridge::kCallbackOps);
    EXPECT_EQ(empty.url, u"https://cs.test/customerservice/sdk/001012.htm");
    EXPECT_EQ(empty.language, u"zh_cn");
    EXPECT_EQ(empty.web_page, 1);
    // No parameters still means a text, "{}", and not a null pointer.
    EXPECT_NE(empty.extra_json, nullptr);
    EXPECT_EQ(empty.extraJsonText, u"{}");
    EXPECT_EQ(empty.cleanup, &free_page_extra_json);
    EXPECT_EQ(empty.parent_window, nullptr);
    EXPECT_EQ(empty.ui_context, nullptr);
    EXPECT_EQ(empty.ui_command, nullptr);
    EXPECT_EQ(ui.open(1).extraJsonText, u"{\"a\":\"中文 \\\"q\\\"\",\"b\":\"2\"}");
    // Closing ends each object through its slot 0, which frees the text (checked by ASan).
    ASSERT_TRUE(ui.close(0) && ui.close(1));
    EXPECT_TRUE(ui.waitClosed(0) && ui.waitClosed(1));
}

// The cleanup is a plain function pointer that cannot capture, so its results go into globals. A
// test that reads the counter sets it to 0 first.
int g_cleanups = 0;
bool g_cleanupSawText = false;
void counting_cleanup(sdk_ui_callback* callback) {
    ++g_cleanups;
    // Noted before the text is freed, to show that the cleanup runs while the object is still
    // intact.
    g_cleanupSawText = callback->extra_json != nullptr;
    free_page_extra_json(callback);
}

TEST_F(WebBridge, ReleaseRunsTheCleanupOnceAndTheAccountPageHasNone) {
    g_cleanups = 0;
    // The window value 0x42 is a marker that is compared and not used as a window.
    sdk_ui_callback_ptr generic =
        Venlark_Web_Bridge::create_callback(600, 576, 96, 1, reinterpret_cast<void*>(0x42));
    EXPECT_EQ(generic->parent_window, reinterpret_cast<void*>(0x42));
    // Two braces and the terminator, allocated with new[] because the cleanup takes over and frees
    // the array.
    generic->extra_json = new char16_t[3]{u'{', u'}', 0};
    generic->cleanup = &counting_cleanup;
    // The smart pointer gives up the object first; otherwise it would end it a second time after
    // the call through the table. The raw pointer is dead once that call returns.
    sdk_ui_callback* raw = generic.release();
    raw->ops->release(raw);
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_TRUE(g_cleanupSawText);

    // An account-page object only frees itself, whatever its cleanup field says.
    g_cleanups = 0;
    sdk_ui_callback_ptr account = browser_sdk_ui_callback::create(544, 532, 96);
    account->cleanup = &counting_cleanup;
    raw = account.release();
    raw->ops->release(raw);
    EXPECT_EQ(g_cleanups, 0);

    sdk_ui_callback callback{};
    callback.extra_json = new char16_t[1]{0};
    free_page_extra_json(&callback);
    // Setting the pointer to null is what makes a second call harmless.
    EXPECT_EQ(callback.extra_json, nullptr);
    free_page_extra_json(&callback);  // nothing left to free
    free_page_extra_json(nullptr);
}

TEST_F(WebBridge, WithoutTheUiLibraryTheObjectIsEndedAndTheOpenerReturns) {
    // The library's folder is left off the search list, so loading fails until the folder is added
    // further down.
    UiStandIn ui(/*onSearchList=*/false);
    g_cleanups = 0;
    sdk_ui_callback_ptr callback = Venlark_Web_Bridge::create_callback(600, 576, 96, 1, nullptr);
    callback->extra_json = new char16_t[3]{u'{', u'}', 0};
    callback->cleanup = &counting_cleanup;
    // The call takes ownership even when it fails, so it has to end the object itself: one
    // cleanup, with the text still present.
    EXPECT_FALSE(Venlark_Ui_Library::show_login_browser(std::move(callback), L"u", L"l"));
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_TRUE(g_cleanupSawText);

    open_all_three();  // the service page's text is freed (checked by LSan)
    EXPECT_EQ(ui.openCount(), 0);
    // One direct call and three openers each log the failure, which makes four.
    EXPECT_EQ(log.matching("show_login_browser,venlark_sdk_ui.dll cannot be loaded").size(), 4u);

    // A later call finds the library once it is there.
    const auto cookie = venlark::platform::add_dll_directory(UiStandIn::folder());
    open_user_center_page();
    venlark::platform::remove_dll_directory(cookie);
    EXPECT_EQ(ui.openCount(), 1);
    open_user_center_page();  // loaded once: the list no longer matters
    EXPECT_EQ(ui.openCount(), 2);
}

TEST_F(WebBridge, TheFirstCallsFromManyThreadsLoadTheLibraryOnce) {
    UiStandIn ui;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value, since the loop changes it while the threads are
        // starting.
        threads.emplace_back([i] {
            if (i % 2 == 0) {
                open_user_center_page();
            } else {
                // Half of the threads use the other opener, so both ways into the library race for
                // the first load.
                open_sdk_web_page(kServicePage, {{L"k", L"v"}});
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ui.openCount(), 8);
    EXPECT_TRUE(log.matching("cannot be loaded").empty());
    EXPECT_EQ(ui.faultCount(), 0);
}

TEST_F(WebBridge, AGenericPageAnswersCallsWithCodeZeroAndReleasesMessages) {
    UiStandIn ui;
    const std::vector<std::u16string> args = {u"get_page_data", u"google", u"{}", u"x"};
    // Five steps but four requests, because a log line is not a request. The ids are 0 for the
    // call with a reply function, 1 for the call without, and 2 and 3 for the two sends.
    ui.setNextScript({UiStandIn::log(u"page", u"hello"), UiStandIn::call(args),
                      UiStandIn::call(args, /*withReply=*/false), UiStandIn::send(args),
                      UiStandIn::send(args, /*withReply=*/false)});
    open_sdk_web_page(kServicePage, {});
    // The page calls arrive on another thread, so the records may be read only after the script
    // has run to its end.
    ASSERT_TRUE(ui.waitSettled());
    ASSERT_EQ(ui.requestCount(), 4);
    const vs::RequestRecord answered = ui.request(0);
    EXPECT_EQ(answered.replies, 1);
    EXPECT_EQ(answered.lastReplyCode, 0);
    EXPECT_FALSE(answered.lastReplyHadText);
    EXPECT_EQ(answered.releases, 1);
    EXPECT_NE(answered.callThread, std::this_thread::get_id());  // the UI library's thread
    EXPECT_EQ(answered.releaseThread, answered.callThread);
    // Request 1 has no reply function, and sends get no answer even where one exists, as in
    // request 2. The release is still due for all three.
    for (int id : {1, 2, 3}) {
        const vs::RequestRecord r = ui.request(id);
        EXPECT_EQ(r.replies, 0) << id;
        EXPECT_EQ(r.releases, 1) << id;
    }
    EXPECT_EQ(ui.faultCount(), 0);
    EXPECT_TRUE(log.matching("hello").empty());  // the generic object logs nothing
}

TEST_F(WebBridge, AnAccountPageLogsWhatTheLibraryHandsIt) {
    UiStandIn ui;
    // Two log steps are altered to pass a null tag and a null text; the line is then dropped as a
    // whole.
    vs::Step nullTag = UiStandIn::log(u"x", u"no tag");
    nullTag.nullTag = true;
    vs::Step nullText = UiStandIn::log(u"no text", u"x");
    nullText.nullText = true;
    ui.setNextScript({UiStandIn::log(u"cef", u"page {0} loaded 完成"), nullTag, nullText,
                      UiStandIn::call({u"unknown", u"", u"{}", u""}),
                      UiStandIn::send({u"unknown", u"", u"{}", u""})});
    open_user_center_page();
    ASSERT_TRUE(ui.waitSettled());
    auto lines = log.matching("loaded");
    ASSERT_EQ(lines.size(), 1u);
    // The "{0}" must come through unchanged, so the page's text is not treated as a format string.
    EXPECT_EQ(lines[0].utf8, "[cef]page {0} loaded 完成");
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_TRUE(log.matching("no tag").empty());
    EXPECT_TRUE(log.matching("no text").empty());
    ASSERT_EQ(ui.requestCount(), 2);
    // An unknown action is still answered if it is a call, so the page is not left waiting; a send
    // gets no answer.
    EXPECT_EQ(ui.request(0).replies, 1);
    EXPECT_EQ(ui.request(0).lastReplyCode, 0);
    EXPECT_EQ(ui.request(1).replies, 0);
    EXPECT_EQ(ui.faultCount(), 0);
}

// A generic object whose page calls go to a test body.
sdk_ui_callback_ptr object_with_calls(void (*call)(sdk_ui_callback*, sdk_ui_request*)) {
    // The table is static because the object keeps a pointer to it after this function returns.
    // Each call rewrites the same table, so objects with different handlers must not be alive
    // together.
    static sdk_ui_callback_ops ops;
    // The other functions are copied from the real table, so just the page calls are replaced and
    // release works as usual.
    ops = Venlark_Web_Bridge::kCallbackOps;
    ops.js_call_native = call;
    sdk_ui_callback_ptr callback = Venlark_Web_Bridge::create_callback(600, 576, 96, 1, nullptr);
    callback->ops = &ops;
    return callback;
}

TEST_F(WebBridge, ReplyPageOkAnswersOkWhenItCanAndAlwaysReleases) {
    UiStandIn ui;
    ui.setNextScript({UiStandIn::call({u"a", u"b", u"c", u"d"}),
                      UiStandIn::call({u"a", u"b", u"c", u"d"}, /*withReply=*/false)});
    Venlark_Ui_Library::show_login_browser(
        object_with_calls([](sdk_ui_callback*, sdk_ui_request* r) { reply_page_ok(r); }), L"u",
        L"zh_cn");
    ASSERT_TRUE(ui.waitSettled());
    const vs::RequestRecord ok = ui.request(0);
    EXPECT_EQ(ok.replies, 1);
    // Code 1 comes with a text, while the empty answers in the other tests use code 0 without one.
    EXPECT_EQ(ok.lastReplyCode, 1);
    EXPECT_EQ(ok.lastReplyText, uR"({"desc":"ok","reset":"1000","status":"0"})");
    EXPECT_EQ(ok.releases, 1);
    // The second request offers no reply function, so nothing is sent, but it is still released.
    EXPECT_EQ(ui.request(1).replies, 0);
    EXPECT_EQ(ui.request(1).releases, 1);
    EXPECT_EQ(ui.faultCount(), 0);
}

// Global because the handler is a function pointer and cannot capture the test's locals.
std::vector<std::thread> g_later;

TEST_F(WebBridge, ARequestMayBeAnsweredLaterOnAnotherThread) {
    UiStandIn ui;
    ui.setNextScript({UiStandIn::call({u"a", u"b", u"c", u"d"})});
    Venlark_Ui_Library::show_login_browser(
        object_with_calls([](sdk_ui_callback*, sdk_ui_request* r) {
            // The wrapper is moved into the task and so owns the request after the handler has
            // returned. The lambda is mutable because replying changes the wrapper.
            g_later.emplace_back([held = Venlark_Page_Request(r)]() mutable {
                EXPECT_EQ(held.argc(), 4);
                EXPECT_EQ(held.arg(2), L"c");
                // Four arguments have the indexes 0 to 3; index 4 is past the end and gives an
                // empty text.
                EXPECT_EQ(held.arg(4), L"");
                EXPECT_TRUE(held.replyJson(L"{\"k\":\"v\"}"));
                EXPECT_FALSE(held.replyJson(L"{}"));  // at most one answer
                EXPECT_FALSE(held.replyEmpty());
            });  // released when the task's copy ends
        }),
        L"u", L"zh_cn");
    ASSERT_TRUE(ui.waitSettled());
    // The threads must be joined before the vector is cleared, since destroying a running
    // std::thread ends the program.
    for (auto& t : g_later) t.join();
    g_later.clear();
    const vs::RequestRecord r = ui.request(0);
    EXPECT_EQ(r.replies, 1);
    EXPECT_EQ(r.lastReplyText, u"{\"k\":\"v\"}");
    EXPECT_EQ(r.releases, 1);
    EXPECT_NE(r.replyThread, r.callThread);
    // Reply and release both happen on the task's thread, not on the one that delivered the call.
    EXPECT_EQ(r.releaseThread, r.replyThread);
    EXPECT_EQ(ui.faultCount(), 0);
}

TEST_F(WebBridge, AHeldRequestIsReleasedOnceWhateverItsOwnersDo) {
    UiStandIn ui;
    ui.setNextScript({UiStandIn::call({u"a"}), UiStandIn::call({u"b"})});
    Venlark_Ui_Library::show_login_browser(
        object_with_calls([](sdk_ui_callback*, sdk_ui_request* r) {
            Venlark_Page_Request first(r);
            // Moving takes the request away from first, which then tests false and refuses to
            // reply. The same follows for second after the assignment below.
            Venlark_Page_Request second(std::move(first));
            EXPECT_FALSE(first);
            EXPECT_FALSE(first.replyEmpty());
            Venlark_Page_Request third;
            third = std::move(second);
            third.release();
            // The second release, and later the destructors of all three wrappers, must add
            // nothing to the count of one.
            third.release();
            EXPECT_FALSE(third.replyEmpty());  // nothing after release
            EXPECT_EQ(third.argc(), 0);
        }),
        L"u", L"zh_cn");
    ASSERT_TRUE(ui.waitSettled());
    for (int id : {0, 1}) {
        EXPECT_EQ(ui.request(id).replies, 0);
        EXPECT_EQ(ui.request(id).releases, 1);
    }
    EXPECT_EQ(ui.faultCount(), 0);
}

// The stand-in must see the faults it is there to see.
TEST_F(WebBridge, TheStandInFlagsEveryBreachOfThePageContract) {
    UiStandIn ui;
    ui.setNextScript({UiStandIn::call({u"twice"}), UiStandIn::call({u"late"}),
                      UiStandIn::call({u"double"}), UiStandIn::call({u"scribble"}),
                      UiStandIn::call({u"code"})});
    Venlark_Ui_Library::show_login_browser(
        object_with_calls([](sdk_ui_callback*, sdk_ui_request* r) {
            const std::u16string action = r->argv[0];
            // This text is sent with code 0 in the last case. That pairing is the breach, as code
            // 0 goes without a text.
            const char16_t* text[] = {u"{}"};
            if (action == u"twice") {
                r->reply(r, 0, nullptr);
                r->reply(r, 0, nullptr);
            } else if (action == u"late") {
                r->release(r);
                r->reply(r, 0, nullptr);
                // Returning here skips the shared release at the end, so this request shows one
                // fault and not a double release as well.
                return;
            } else if (action == u"double") {
                // Together with the shared release below this makes two.
                r->release(r);
            } else if (action == u"scribble") {
                // Flips one bit in the part of the request that belongs to the library.
                r->ui_private0[3] ^= 1;
            } else if (action == u"code") {
                r->reply(r, 0, text);
            }
            r->release(r);
        }),
        L"u", L"zh_cn");
    ASSERT_TRUE(ui.waitSettled());
    EXPECT_TRUE(ui.request(0).secondReply);
    EXPECT_TRUE(ui.request(1).replyAfterRelease);
    EXPECT_TRUE(ui.request(2).doubleRelease);
    EXPECT_TRUE(ui.request(3).canaryBroken);
    EXPECT_TRUE(ui.request(4).badReply);
    // Five requests with one breach each: a higher count would mean that a single breach is
    // reported twice.
    EXPECT_EQ(ui.faultCount(), 5);
}

TEST_F(WebBridge, OpenersWorkWhenTheLibraryBlocksUntilClose) {
    UiStandIn ui;
    // The opener now returns only after its window has closed, so it needs a thread of its own and
    // the test thread does the closing.
    ui.setBlocking(true);
    ui.setNextScript({UiStandIn::call({u"a", u"b", u"c", u"d"})});
    std::atomic<bool> returned{false};
    std::thread game([&] {
        open_user_center_page();
        returned.store(true);
    });
    ASSERT_TRUE(ui.waitOpens(1));
    ASSERT_TRUE(ui.waitSettled());  // the window answers while its opener waits
    // The request has been answered and the opener is still waiting, so the answer did not depend
    // on its return.
    EXPECT_FALSE(returned.load());
    // The SDK closes a window through the command the library put into the object.
    sdk_ui_callback* object = ui.open(0).object;
    // The command and its context were null when the object was handed over; the library has
    // filled them in since.
    object->ui_command(object->ui_context, u"close", u"");
    // This join would hang if the close command did not let the opener go.
    game.join();
    EXPECT_TRUE(returned.load());
    const vs::OpenRecord r = ui.open(0);
    EXPECT_TRUE(r.objectReleased);
    EXPECT_EQ(r.commands, std::vector<std::u16string>{u"close"});
    EXPECT_EQ(r.commandArguments, std::vector<std::u16string>{u""});
    EXPECT_EQ(ui.request(0).replies, 1);
    EXPECT_EQ(ui.faultCount(), 0);

    // And a blocking service page frees its text once closed by its user.
    std::thread service([&] { open_sdk_web_page(kServicePage, {{L"a", L"b"}}); });
    // Opens are counted over the whole test, so the service page is the second one and has window
    // number 1.
    ASSERT_TRUE(ui.waitOpens(2));
    ui.close(1);
    service.join();
    EXPECT_TRUE(ui.open(1).objectReleased);
}

}  // namespace

TEST_F(WebBridge, QuitClosesTheOpenPagesAndNamesOneTheUiLibraryStillHolds) {
    UiStandIn ui;
    open_user_center_page();
    open_sdk_web_page(L"https://service.example/", {});
    ASSERT_TRUE(ui.waitOpens(2));
    EXPECT_EQ(Venlark_Open_Pages::count(), 2u);
    // A page never handed over is not counted, and ending it changes nothing.
    sdk_ui_callback_ptr(Venlark_Web_Bridge::create_callback(600, 576, 96, 1, nullptr)).reset();
    EXPECT_EQ(Venlark_Open_Pages::count(), 2u);

    EXPECT_EQ(Venlark_Open_Pages::close_all(), 2u);
    const auto soon = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    EXPECT_EQ(Venlark_Open_Pages::wait_all_ended(soon), 0u);
    for (int window : {0, 1}) {
        EXPECT_EQ(ui.open(window).commands, std::vector<std::u16string>{u"close"});
        // The stand-in marks the end once our slot 0 returned.
        EXPECT_TRUE(ui.waitClosed(window));
    }
    EXPECT_TRUE(take_kept_loaded_report().empty()) << "nothing was left out";

    // A window that keeps its object past the wait is named, once.
    ui.setReleaseDelay(-1);
    open_user_center_page();
    ASSERT_TRUE(ui.waitOpens(3));
    EXPECT_EQ(Venlark_Open_Pages::close_all(), 1u);
    const auto shortly = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    EXPECT_EQ(Venlark_Open_Pages::wait_all_ended(shortly), 1u);
    const std::wstring report = take_kept_loaded_report();
    EXPECT_NE(report.find(L"1 page(s) of venlark_sdk_ui.dll still open"), std::wstring::npos)
        << DataHelper::WideToUtf8(report);
    EXPECT_TRUE(take_kept_loaded_report().empty());
    ui.reset();
    EXPECT_EQ(Venlark_Open_Pages::count(), 0u);
    EXPECT_EQ(ui.faultCount(), 0);
}
