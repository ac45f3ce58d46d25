#include "channels/C360GameEngineHelper.h"

#include "platform/PlatformLoader.h"

namespace vp = venlark::platform;

namespace DllBase {

C360GameEngineHelper::~C360GameEngineHelper() {
    vp::free_library(module);
}

bool C360GameEngineHelper::Load(const std::string& windowsPath) {
    void* loaded = vp::load_library_file(windowsPath);
    void* previous = module;
    module = loaded;
    // The old pointers lead into the module freed below, and after a failed load they must stay
    // null.
    GameEngine_Init = nullptr;
    GameEngine_GetInterface = nullptr;
    GameEngine_Release = nullptr;
    if (previous != nullptr) vp::free_library(previous);
    if (module == nullptr) return false;
    GameEngine_Init =
        reinterpret_cast<GameEngineInitFn>(vp::library_function(module, kGameEngineInitName));
    GameEngine_GetInterface = reinterpret_cast<GameEngineGetInterfaceFn>(
        vp::library_function(module, kGameEngineGetInterfaceName));
    GameEngine_Release =
        reinterpret_cast<GameEngineReleaseFn>(vp::library_function(module, kGameEngineReleaseName));
    return true;
}

void C360GameEngineHelper::Release() {
    if (GameEngine_Release != nullptr) GameEngine_Release();
    GameEngine_Init = nullptr;
    GameEngine_GetInterface = nullptr;
    GameEngine_Release = nullptr;
    vp::free_library(module);
    // Without this the destructor would free the same handle again.
    module = nullptr;
}

bool C360GameEngineHelper::KeepLoaded() {
    const void* entry = GameEngine_Init != nullptr ? reinterpret_cast<const void*>(GameEngine_Init)
                        : GameEngine_GetInterface != nullptr
                            ? reinterpret_cast<const void*>(GameEngine_GetInterface)
                            : reinterpret_cast<const void*>(GameEngine_Release);
    return module != nullptr && entry != nullptr && vp::pin_module_of(entry);
}

}  // namespace DllBase
