#pragma once

#include "VelmoraBase/concurrency/Debouncer.h"

#include <QString>

#include <functional>
#include <optional>

namespace velmora {

class Clock;

// Sits between a fast text producer (partial transcripts, streamed model
// output) and the view that shows it: keeps only the newest text and hands
// it to `publish` at most once per interval on the monotonic clock.
//
// A throttle, not a debounce: the first submission after a publication arms
// one wait of `intervalMilliseconds`; submissions during the wait only
// replace the pending text, and the wait's end publishes the newest one.
// So a burst's first text shows one interval late, and a steady stream
// shows once per interval. `flush()` shows the pending text at once.
//
// Main thread only (asserted in debug builds); `publish` runs on the main
// thread, from the event loop or inside `flush()`. Destroying the coalescer
// drops its pending text unpublished.
class LongSessionUIUpdateCoalescer {
public:
    LongSessionUIUpdateCoalescer(
        Clock& clock, int intervalMilliseconds, std::function<void(const QString&)> publish);

    LongSessionUIUpdateCoalescer(const LongSessionUIUpdateCoalescer&) = delete;
    LongSessionUIUpdateCoalescer& operator=(const LongSessionUIUpdateCoalescer&) = delete;

    // Offers newer text, replacing any pending text.
    void submit(const QString& text);
    // Ends the wait and publishes the pending text now; nothing without one.
    void flush();
    // Ends the wait and drops the pending text without publishing it.
    void discardPending();

    bool isArmed() const { return m_wait.isPending(); }

private:
    std::function<void(const QString&)> m_publish;
    std::optional<QString> m_pending;
    // Triggered only while idle, so the wait runs from the first submission
    // and later submissions never push it back.
    Debouncer m_wait;
};

} // namespace velmora
