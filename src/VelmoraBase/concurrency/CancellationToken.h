#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace velmora {

class CancellationRegistration;

// A cancel flag shared by every copy. Blocking worker code polls
// isCancelled(); coroutines check it after each co_await; waits that should
// end early register a callback with onCancel(). Every member is safe from
// any thread. A default-made token starts a new, uncancelled flag.
class CancellationToken {
public:
    CancellationToken() = default;

    bool isCancelled() const noexcept { return m_source.stop_requested(); }
    // Sets the flag and runs every registered callback on this thread before
    // returning. Later calls do nothing.
    void cancel() const noexcept { m_source.request_stop(); }

    // Runs `fn` once when the token is cancelled: at once, on this thread, if
    // it already is; otherwise on the thread that calls cancel(). Dropping the
    // registration first means `fn` never runs.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> fn) const;

    // Same flag.
    bool operator==(const CancellationToken&) const = default;

private:
    mutable std::stop_source m_source;
};

// Keeps an onCancel() callback registered while it lives. Destroying it while
// the callback runs on another thread waits for the callback to return, so
// whatever the callback touches may be freed right after.
class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&&) noexcept = default;
    CancellationRegistration& operator=(CancellationRegistration&&) noexcept = default;
    ~CancellationRegistration() = default;

    void reset() { m_callback.reset(); }

private:
    friend class CancellationToken;
    using Callback = std::stop_callback<std::function<void()>>;

    explicit CancellationRegistration(std::unique_ptr<Callback> callback)
        : m_callback(std::move(callback)) { }

    std::unique_ptr<Callback> m_callback;
};

inline CancellationRegistration CancellationToken::onCancel(std::function<void()> fn) const
{
    return CancellationRegistration(
        std::make_unique<CancellationRegistration::Callback>(m_source.get_token(), std::move(fn)));
}

} // namespace velmora
