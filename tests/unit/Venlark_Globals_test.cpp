/*
 * Pins what the process-wide settings hold in a program that has only loaded the library, then
 * checks the shape of the launch identifier and what clearing a role record leaves behind. The
 * first two tests only read globals, so they hold only while nothing else in the binary starts the
 * library or writes those globals. The role test works on a local record of its own and needs
 * neither condition.
 */
#include "core/Venlark_Globals.h"

#include <gtest/gtest.h>

#include <cctype>

#include "core/DataHelper.h"

namespace {

// This binary never calls Venlark_Init, so it sees the globals as the library's load left them.
TEST(ProcessGlobals, ValuesAtLoad) {
    EXPECT_TRUE(mSdkDllDir.empty());
    EXPECT_TRUE(mResourcePath.empty());
    EXPECT_TRUE(mPersistentDataPath.empty());
    EXPECT_EQ(mGameType, L"1");
    EXPECT_EQ(mGameTypeOne, L"1");
    EXPECT_EQ(mSdkVersion, L"5.0.1.110");
    EXPECT_EQ(mSdkVer, mSdkVersion);
    EXPECT_EQ(mCfgFileName, L"venlark.cfg");
    EXPECT_EQ(mCfgFileCandidates, (std::list<std::wstring>{L"venlark.cfg", L"venlark.dll"}));
    EXPECT_FALSE(mSdkInitialized.load());
    EXPECT_FALSE(mUserLoginSuccess.load());
    EXPECT_TRUE(mSdkActLogEnabled.load());
    EXPECT_EQ(mLocalMode, 0);
    EXPECT_FALSE(mCefSubProcess.has_value());
    EXPECT_EQ(p_channel_sdk_interface.load(), nullptr);
    EXPECT_NE(mSdkMutex, nullptr) << "set when the library is attached";
}

TEST(ProcessGlobals, LaunchUuidIsMadeAtAttach) {
    const std::string uuid = DataHelper::WideToUtf8(launchUUID);
    // ASSERT rather than EXPECT, because the checks below index up to position 35.
    ASSERT_EQ(uuid.size(), 36u) << uuid;
    for (size_t i = 0; i < uuid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            // Dashes at 8, 13, 18 and 23 split the 32 hex digits into groups of 8, 4, 4, 4 and 12.
            EXPECT_EQ(uuid[i], '-') << uuid;
        } else {
            // Letters must be lower case. The cast is needed because these functions are undefined
            // for a negative char.
            EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(uuid[i])) &&
                        !std::isupper(static_cast<unsigned char>(uuid[i])))
                << uuid;
        }
    }
    // Index 14 is the first digit after the second dash, where a UUID carries its version; it must
    // be 0 here.
    EXPECT_EQ(uuid[14], '0') << uuid;
}

TEST(RoleInfoRecord, ClearEmptiesTheRoleButKeepsTheVersions) {
    RoleInfo role;
    // Every field checked below is filled first, so an empty one after clear() cannot be one that
    // was never set.
    role.update([](RoleInfo::Fields& f) {
        f.gameServerName = L"s1";
        f.serverId = L"1";
        f.roleName = L"hero";
        f.roleId = L"42";
        f.rolelv = L"7";
        f.roleviplv = L"2";
        f.mGameVersion = L"1.0";
        f.mExtraVersion = L"x";
    });
    EXPECT_EQ(role.getRoleName(), L"hero");
    role.clear();
    RoleInfo::Fields f = role.get();
    EXPECT_TRUE(f.gameServerName.empty() && f.serverId.empty() && f.roleName.empty() &&
                f.roleId.empty() && f.rolelv.empty() && f.roleviplv.empty());
    EXPECT_EQ(f.mGameVersion, L"1.0");
    EXPECT_EQ(f.mExtraVersion, L"x");
}

}  // namespace
