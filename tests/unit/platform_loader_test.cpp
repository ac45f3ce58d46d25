#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/PlatformLoader.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UiStandIn.h"

namespace {

namespace fs = std::filesystem;
using namespace venlark::platform;

// A fresh folder that can hold a copy of the stand-in UI library.
class TempDir : public venlark_test::TempFolder {
  public:
    std::string path() const { return TempFolder::path().string(); }
    void addUiLibrary() const {
        fs::copy_file(UiStandIn::folder() + "/libvenlark_sdk_ui.so",
                      path() + "/libvenlark_sdk_ui.so");
    }
};

// The folder of the file a loaded library came from.
std::string folder_of_library(void* library) {
    // The handle itself gives no path, so the file is found through the address of a function that
    // the library exports.
    std::string path = module_path_of(library_function(library, "show_login_browser"));
    return fs::path(path).parent_path().string();
}

// Temporary folders may be reached through symbolic links, so both sides of a comparison have to
// name the resolved folder. The call throws if the path does not exist.
std::string real(const std::string& path) {
    return fs::canonical(path).string();
}

// Removes the cookie at the end of a scope.
struct Added {
    explicit Added(const std::string& dir) : cookie(add_dll_directory(dir)) {}
    ~Added() { remove_dll_directory(cookie); }
    DllDirectoryCookie cookie;
};

TEST(PlatformLoader, WindowsNamesMapToSharedLibraryNames) {
    struct Case {
        const char* windows;
        const char* file;
    };
    // The suffix is matched in any letter case while the stem keeps its own: PCGameSDK.DLL gives
    // libPCGameSDK.so. An empty stem, another suffix, a path separator or a drive colon gives an
    // empty name, so a request cannot point outside the searched folders.
    for (Case c : {
             Case{"venlark_sdk_ui.dll", "libvenlark_sdk_ui.so"},
             Case{"360GameEngine64.dll", "lib360GameEngine64.so"},
             Case{"PCGameSDK.DLL", "libPCGameSDK.so"},
             Case{"", ""},
             Case{".dll", ""},
             Case{"venlark_sdk_ui.so", ""},
             Case{"venlark_sdk_ui", ""},
             Case{"../venlark_sdk_ui.dll", ""},
             Case{"sub/venlark_sdk_ui.dll", ""},
             Case{"sub\\venlark_sdk_ui.dll", ""},
             Case{"C:venlark_sdk_ui.dll", ""},
         }) {
        EXPECT_EQ(library_file_name(c.windows), c.file) << c.windows;
    }
}

TEST(PlatformLoader, DirectoriesAreAddedAndRemovedByCookie) {
    // Zero is the failure value, given here for an empty and for a relative path.
    EXPECT_EQ(add_dll_directory(""), 0u);
    EXPECT_EQ(add_dll_directory("relative/dir"), 0u);
    // Directories added earlier in the process may still be listed, so the checks below count from
    // this snapshot.
    const auto before = dll_directories();
    DllDirectoryCookie a = add_dll_directory("/opt/a");
    DllDirectoryCookie b = add_dll_directory("/opt/b");
    DllDirectoryCookie a2 = add_dll_directory("/opt/a");
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_NE(a, a2);
    auto list = dll_directories();
    ASSERT_EQ(list.size(), before.size() + 3);
    EXPECT_EQ(list[before.size()], "/opt/a");
    EXPECT_EQ(list[before.size() + 1], "/opt/b");
    // The cookie, not the path, picks the entry: a, b, a becomes b, a, with the later copy of
    // /opt/a left in place.
    EXPECT_TRUE(remove_dll_directory(a));
    // A cookie works once, and the failure value 0 matches no entry.
    EXPECT_FALSE(remove_dll_directory(a));
    EXPECT_FALSE(remove_dll_directory(0));
    list = dll_directories();
    ASSERT_EQ(list.size(), before.size() + 2);
    EXPECT_EQ(list[before.size()], "/opt/b");
    EXPECT_EQ(list[before.size() + 1], "/opt/a");  // the second entry stays
    EXPECT_TRUE(remove_dll_directory(b));
    EXPECT_TRUE(remove_dll_directory(a2));
    EXPECT_EQ(dll_directories(), before);
}

TEST(PlatformLoader, AddedDirectoriesAreSearchedInOrderThenTheRequestersFolder) {
    TempDir first, second, own;
    first.addUiLibrary();
    second.addUiLibrary();
    own.addUiLibrary();
    // Loaded by its full path, so this handle surely belongs to the copy in the requester's own
    // folder.
    void* ownCopy = dlopen((own.path() + "/libvenlark_sdk_ui.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(ownCopy, nullptr);
    // An address inside a module of `own`, as the SDK passes one of its own.
    const void* requester = library_function(ownCopy, "show_login_browser");

    {
        // All three folders hold the library; the directory added first must win over the second
        // and over the requester's folder.
        Added a(first.path()), b(second.path());
        void* lib = load_library("venlark_sdk_ui.dll", requester);
        ASSERT_NE(lib, nullptr);
        EXPECT_EQ(folder_of_library(lib), real(first.path()));
        free_library(lib);
    }
    {
        Added b(second.path());
        void* lib = load_library("VENLARK_SDK_UI.dll", requester);
        // Letter case of the stem counts on this platform's file system.
        EXPECT_EQ(lib, nullptr);
        lib = load_library("venlark_sdk_ui.dll", requester);
        ASSERT_NE(lib, nullptr);
        EXPECT_EQ(folder_of_library(lib), real(second.path()));
        free_library(lib);
    }
    void* lib = load_library("venlark_sdk_ui.dll", requester);
    ASSERT_NE(lib, nullptr);
    // The loader counts references to a file that is already open and returns the same handle. The
    // two releases that follow match the two loads.
    EXPECT_EQ(lib, ownCopy);  // one file loaded twice is one library
    free_library(lib);
    dlclose(ownCopy);
}

TEST(PlatformLoader, AMissingLibrarySaysWhereItLooked) {
    TempDir empty;
    Added a(empty.path());
    std::string error;
    // There is no requester here, so the added folder is the place that the error has to name,
    // together with the translated file name.
    EXPECT_EQ(load_library("venlark_sdk_ui.dll", nullptr, &error), nullptr);
    EXPECT_NE(error.find(empty.path() + "/libvenlark_sdk_ui.so"), std::string::npos) << error;
    // Emptied so that the last check cannot pass on the text of the failure before it.
    error.clear();
    EXPECT_EQ(load_library("../venlark_sdk_ui.dll", nullptr, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
