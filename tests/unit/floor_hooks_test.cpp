#include <gtest/gtest.h>

#include <stdexcept>

#include "account/Venlark_Account_Hooks.h"
#include "core/Venlark_Core_Hooks.h"
#include "entry/Venlark_Floor_Hooks.h"
#include "info/Venlark_Statics.h"
#include "net/Venlark_Net_Hooks.h"

namespace {

// Each test leaves the hooks as the load installed them.
class FloorHooks : public ::testing::Test {
  protected:
    void TearDown() override { install_floor_hooks(); }
};

// This binary starts no pool and no channel: the installed hooks show in what they answer.
TEST_F(FloorHooks, TheLoadInstalledThem) {
    EXPECT_EQ(client_info_headers(), Venlark_Statics::getClientInfoHeaders());
    EXPECT_FALSE(client_info_headers().empty());
    EXPECT_THROW(send_game_info_log(L"1", L"t", {}), std::runtime_error)
        << "Venlark_Entry::Venlark_SendGameInfoLog refuses the event without a pool";
    EXPECT_NO_THROW(run_channel_tick_hook()) << "no channel: no tick";
}

TEST_F(FloorHooks, NoneInstalledDoesNothing) {
    set_game_info_log_hook(nullptr);
    set_init_success_hook(nullptr);
    set_client_info_headers_hook(nullptr);
    set_channel_tick_hook(nullptr);
    EXPECT_NO_THROW(send_game_info_log(L"1", L"t", {}));
    EXPECT_NO_THROW(run_init_success_hook());
    EXPECT_NO_THROW(run_channel_tick_hook());
    EXPECT_TRUE(client_info_headers().empty());
}

}  // namespace
