// The game-window text, the process-window search and the pay tip.
#include <gtest/gtest.h>

#include <thread>

#include "core/DataHelper.h"
#include "core/GameWindow.h"
#include "core/MsgDispatcher.h"
#include "core/TaskSystem.h"

namespace {

// Checks how a window text becomes a handle, how "auto" searches the registered windows of this
// process, and that the last tip is kept. The search tests register their windows in the platform
// layer and destroy them again, because that list is shared by the process and a leftover window
// would be found by a later search.
TEST(GameWindow, ParseRules) {
    // "0x1A2B" is 4096 + 2560 + 32 + 11 = 6699. Decimal text may have leading spaces, a sign and
    // trailing letters, while a value too large for intptr_t gives 0.
    const std::vector<std::pair<std::wstring, intptr_t>> cases = {
        {L"", 0},
        {L"Auto", 0},
        {L"0x1A2B", 6699},
        {L"0X1A2B", 0},
        {L"0x", 0},
        {L"0xzz", 0},
        {L"12345", 12345},
        {L"  77", 77},
        {L"+5", 5},
        {L"42abc", 42},
        {L"-1", -1},
        {L"abc", 0},
        {L"12345678901234567890", 0},
        {L"0x8000000000000000", 0},
        {L"9223372036854775807", INTPTR_MAX},
    };
    for (const auto& [textValue, expected] : cases) {
        EXPECT_EQ(parse_window_handle(textValue), expected) << DataHelper::WideToUtf8(textValue);
    }
    EXPECT_EQ(static_cast<uintptr_t>(parse_window_handle(L"-1")), UINTPTR_MAX);
}

TEST(GameWindow, AutoFindsTheFirstWindowOfThisProcessNotTheDispatchersOwn) {
    // The dispatcher's hidden window exists first and is never found.
    nrv::MsgDispatcher dispatcher;
    EXPECT_EQ(parse_window_handle(L"auto"), 0);

    // Owned by another process id, so the search must pass it over.
    VpWindow foreign = venlark_platform_register_window(venlark_platform_current_process_id() + 1);
    EXPECT_EQ(parse_window_handle(L"auto"), 0);

    VpWindow first = venlark_platform_register_window(0);
    VpWindow second = venlark_platform_register_window(0);
    EXPECT_EQ(parse_window_handle(L"auto"), static_cast<intptr_t>(first));

    // Registered windows are found from any thread, in z-order.
    venlark_platform_destroy_window(first);
    intptr_t found = 0;
    // Joined at once, so found is written before it is read.
    std::thread([&] { found = parse_window_handle(L"auto"); }).join();
    EXPECT_EQ(found, static_cast<intptr_t>(second));

    venlark_platform_destroy_window(second);
    venlark_platform_destroy_window(foreign);
    EXPECT_EQ(parse_window_handle(L"auto"), 0);
}

TEST(GameWindow, EnumerationCallbackStopsAtTheProcess) {
    VpWindow foreign = venlark_platform_register_window(4242);
    VpWindow own = venlark_platform_register_window(0);
    EnumWindowRecord record;
    record.processId = 4242;
    // The callback returns 1 to go on and 0 to stop; a window of another process leaves the record
    // untouched.
    EXPECT_EQ(find_process_window_proc(own, reinterpret_cast<intptr_t>(&record)), 1);
    EXPECT_EQ(record.window, 0u);
    EXPECT_EQ(find_process_window_proc(foreign, reinterpret_cast<intptr_t>(&record)), 0);
    EXPECT_EQ(record.window, foreign);
    venlark_platform_destroy_window(foreign);
    venlark_platform_destroy_window(own);
}

TEST(GameWindow, TipIsRecordedWithOrWithoutAPool) {
    show_ui_tip(L"venlark_tip_prasecharginfoerror");
    EXPECT_EQ(last_ui_tip(), L"venlark_tip_prasecharginfoerror");
    init_task_system();
    show_ui_tip(L"second");
    EXPECT_EQ(last_ui_tip(), L"second");
    stop_task_system();
}

}  // namespace
