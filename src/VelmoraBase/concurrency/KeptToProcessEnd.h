#pragma once

#include <coroutine>
#include <memory>

namespace velmora {

// What work still running may read, kept to the process's end: held where
// nothing destroys it (not the exit's destructors either, which would pull it
// from under that work) and where a leak check still finds it reachable.
void keepAddressToProcessEnd(const void* address);

// Takes the part out of `part` and keeps it to the process's end.
template <typename T>
void keepToProcessEnd(std::unique_ptr<T>& part)
{
    keepAddressToProcessEnd(part.release());
}

// co_await SuspendToProcessEnd {}: the coroutine, and the callers that await
// it, are never resumed again (what they would touch is gone); their frames
// are kept to the process's end.
struct SuspendToProcessEnd {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { keepAddressToProcessEnd(handle.address()); }
    void await_resume() const noexcept { }
};

} // namespace velmora
