#include "view/Venlark_Open_Pages.h"

#include <fmt/xchar.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Venlark_KeepLoaded.h"

namespace {

struct Registry {
    // Recursive: a UI library may end a page inside its "close" command, on the quit's thread.
    std::recursive_mutex mutex;
    std::condition_variable_any changed;
    std::unordered_set<sdk_ui_callback*> pages;
};

// Made at load. Destroyed with the library only when no page is left: a page still held keeps
// the library mapped, and the UI library may end it at process exit, after this library's
// globals are gone.
struct RegistryHolder {
    std::atomic<Registry*> registry{new Registry};
    ~RegistryHolder() {
        Registry* r = registry.load();
        bool empty = false;
        {
            std::lock_guard<std::recursive_mutex> lock(r->mutex);
            empty = r->pages.empty();
        }
        if (!empty) return;
        registry.store(nullptr);
        delete r;
    }
};
RegistryHolder g_holder;

Registry* registry() {
    return g_holder.registry.load();
}

}  // namespace

void Venlark_Open_Pages::opened(sdk_ui_callback* page) {
    Registry* r = registry();
    if (page == nullptr || r == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(r->mutex);
    r->pages.insert(page);
}

void Venlark_Open_Pages::ended(sdk_ui_callback* page) {
    Registry* r = registry();
    if (page == nullptr || r == nullptr) return;
    std::lock_guard<std::recursive_mutex> lock(r->mutex);
    if (r->pages.erase(page) != 0) r->changed.notify_all();
}

size_t Venlark_Open_Pages::close_all() {
    if (registry() == nullptr) return 0;
    Registry& r = *registry();
    // Held while the commands go out: a page cannot end (and its window's context go) while its
    // command is being sent.
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    const std::vector<sdk_ui_callback*> pages(r.pages.begin(), r.pages.end());
    for (sdk_ui_callback* page : pages) {
        if (r.pages.count(page) == 0) continue;  // ended inside an earlier command
        // The UI library sets these on its own threads.
        auto command = std::atomic_ref(page->ui_command).load(std::memory_order_acquire);
        void* context = std::atomic_ref(page->ui_context).load(std::memory_order_acquire);
        if (command == nullptr) continue;
        try {
            command(context, u"close", u"");
        } catch (...) {
        }
    }
    return r.pages.size();
}

size_t Venlark_Open_Pages::wait_all_ended(std::chrono::steady_clock::time_point deadline) {
    if (registry() == nullptr) return 0;
    Registry& r = *registry();
    size_t open = 0;
    {
        std::unique_lock<std::recursive_mutex> lock(r.mutex);
        r.changed.wait_until(lock, deadline, [&] { return r.pages.empty(); });
        open = r.pages.size();
    }
    if (open > 0) {
        keep_sdk_loaded(fmt::format(L"{} page(s) of venlark_sdk_ui.dll still open", open));
    }
    return open;
}

size_t Venlark_Open_Pages::count() {
    if (registry() == nullptr) return 0;
    Registry& r = *registry();
    std::lock_guard<std::recursive_mutex> lock(r.mutex);
    return r.pages.size();
}
