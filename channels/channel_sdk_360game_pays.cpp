#include "channels/channel_sdk_360game_pays.h"

#include <system_error>
#include <vector>

#include "core/ThreadPool.h"
#include "platform/Platform.h"

void channel_sdk_360game_pays::Shared::join_returned() {
    for (auto it = threads.begin(); it != threads.end();) {
        auto& [thread, returned] = it->second;
        // A returned thread only leaves: it takes the mutex no more.
        if (returned && thread.get_id() != std::this_thread::get_id()) {
            if (thread.joinable()) thread.join();
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}

channel_sdk_360game_pays::~channel_sdk_360game_pays() {
    std::shared_ptr<Shared> shared = std::move(shared_);
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->join_returned();
    for (auto& [id, entry] : shared->threads) {
        if (entry.first.joinable()) entry.first.detach();
    }
    shared->threads.clear();
}

bool channel_sdk_360game_pays::start(std::function<void()> call) {
    std::shared_ptr<Shared> shared = shared_;
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->join_returned();
    const int id = shared->nextId++;
    try {
        venlark::before_thread_start();
        // Started under the mutex, so that the thread finds its entry when it ends.
        std::thread thread([shared, id, call = std::move(call)] {
            venlark::platform::set_current_thread_name("venlark-360pay");
            try {
                call();
            } catch (...) {
            }
            std::lock_guard<std::mutex> lock(shared->mutex);
            --shared->inside;
            auto it = shared->threads.find(id);
            if (it != shared->threads.end()) it->second.second = true;
            shared->changed.notify_all();
        });
        ++shared->inside;
        shared->threads.emplace(id, std::make_pair(std::move(thread), false));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

int channel_sdk_360game_pays::wait_returned(std::chrono::steady_clock::time_point deadline) {
    std::shared_ptr<Shared> shared = shared_;
    std::unique_lock<std::mutex> lock(shared->mutex);
    shared->changed.wait_until(lock, deadline, [&] { return shared->inside == 0; });
    shared->join_returned();
    return shared->inside;
}
