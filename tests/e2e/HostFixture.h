// The set-up a game host test shares: the platform server with its certificate and envelope keys,
// the settings that make the library trust it, and the library loaded with dlopen.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/e2e/HostProcess.h"
#include "tests/support/PlatformTestServer.h"
#include "tests/support/TestPki.h"
#include "venlark_sdk.h"

// A platform server on `cert` that opens and seals envelopes with `keys`.
inline std::unique_ptr<venlark_test::PlatformTestServer> platform_server(
    const venlark_test::PemFiles& cert, const venlark_test::EnvelopeKeys& keys) {
    venlark_test::PlatformTestServer::Options options;
    options.certFile = cert.certFile;
    options.keyFile = cert.keyFile;
    options.keys = keys;
    return std::make_unique<venlark_test::PlatformTestServer>(options);
}

// The sdk.cfg lines that trust `pki`'s CA and share the server's envelope keys.
inline std::string trust_settings(const venlark_test::TestPki& pki,
                                  const venlark_test::EnvelopeKeys& keys) {
    return "CaFile=" + pki.caFile() + "\nEnvelopeDesKey=" + keys.desKey +
           "\nEnvelopeMasterKey=" + keys.masterKey + "\n";
}

inline void write_file(const std::filesystem::path& file, const std::string& content) {
    std::ofstream(file.string(), std::ios::binary) << content;
}

inline std::u16string u16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The options text of Venlark_Init that points the library at a game's folders.
inline std::u16string start_options(const std::filesystem::path& resources,
                                    const std::filesystem::path& data) {
    return u16(R"({"resourcePath":")" + resources.string() + R"(","persistentDataPath":")" +
               data.string() + R"("})");
}

// An init table with nothing set but its size and `interfaceVersion`.
inline VenlarkSDKInitStruct empty_table(int32_t interfaceVersion = 0) {
    VenlarkSDKInitStruct table;
    std::memset(&table, 0, sizeof table);
    table.initStructSize = sizeof table;
    table.interfaceVersion = interfaceVersion;
    return table;
}

// Loads the library at `path` as a game does and resolves its start and quit entries.
inline void load_sdk(const std::filesystem::path& path, void*& handle, VenlarkInitFn& init,
                     VenlarkQuitFn& quit) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    init = reinterpret_cast<VenlarkInitFn>(dlsym(handle, "Venlark_Init"));
    quit = reinterpret_cast<VenlarkQuitFn>(dlsym(handle, "Venlark_OnApplicationQuit"));
    ASSERT_TRUE(init && quit);
}

// The entry `name` of `library` as a `Fn`; a missing entry fails the test.
template <typename Fn>
Fn fn(void* library, const char* name) {
    void* symbol = dlsym(library, name);
    EXPECT_NE(symbol, nullptr) << name;
    return reinterpret_cast<Fn>(symbol);
}

// Unloads the library and expects it gone from the process.
inline void unload_sdk(void*& handle) {
    ASSERT_EQ(dlclose(handle), 0);
    handle = nullptr;
    EXPECT_FALSE(library_mapped()) << "the library must really unload";
}

// Quits and expects the quit back well within two seconds.
inline void quit_promptly(VenlarkQuitFn quit, const char* why = "") {
    using namespace std::chrono_literals;
    const auto begin = std::chrono::steady_clock::now();
    quit();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s) << why;
}
