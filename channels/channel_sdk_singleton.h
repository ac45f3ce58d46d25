// The one instance of a channel adapter, which its factory (GetInstance) hands out.
//
// It is a namespace-scope object built when the library is loaded, so it goes with the
// library's other globals: at process exit only after the exit stop (registered at Init, later
// than anything built at load) has ended the threads that may still call the adapter (the
// heartbeat's tick, the pool, a hall link, a platform SDK's callback or pay), and at unload after
// the unload stop. A function-local static made on first use would be destroyed before that
// stop runs; a heap object would outlive the library it points into.
#pragma once

#include "channels/channel_sdk_interface.h"

namespace channel_sdk_detail {

// Adapters keep their destructor protected, so that none is ever deleted through the
// interface; only this final class destroys one.
template <typename Adapter>
struct Instance final : Adapter {};

template <typename Adapter>
inline Instance<Adapter> instance;

}  // namespace channel_sdk_detail

// An adapter's factory: its one instance, there from load on. Any thread; takes no lock.
template <typename Adapter>
channel_sdk_interface* channel_sdk_singleton() noexcept {
    return &channel_sdk_detail::instance<Adapter>;
}
