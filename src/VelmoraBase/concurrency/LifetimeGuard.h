#pragma once

#include "VelmoraBase/concurrency/GenerationCounter.h"

#include <QPointer>

namespace velmora {

// The re-check a coroutine makes after every co_await before it touches its
// object again: is the object still alive, and (optionally) is the generation
// it started under still the current one?
//
//     QCoro::Task<> Recorder::refresh() {
//         LifetimeGuard guard(this, m_generation);
//         auto data = co_await load();
//         if (!guard.stillValid())
//             co_return;            // `this` may be gone: touch nothing
//         apply(data);
//     }
//
// Make the guard before the first suspension, and use it on the object's own
// thread (QPointer is not safe across threads). The counter must live inside
// the object, or outlive it.
template <class T> class LifetimeGuard {
public:
    explicit LifetimeGuard(T* object) : m_object(object) { }
    LifetimeGuard(T* object, const GenerationCounter& generation)
        : m_object(object), m_generation(&generation), m_started(generation.current())
    {
    }

    bool stillValid() const
    {
        // The counter belongs to the object: read it only while the object lives.
        if (m_object.isNull())
            return false;
        return !m_generation || m_generation->current() == m_started;
    }
    explicit operator bool() const { return stillValid(); }

    // The object, or nullptr when the guard no longer holds.
    T* get() const { return stillValid() ? m_object.data() : nullptr; }

private:
    QPointer<T> m_object;
    const GenerationCounter* m_generation = nullptr;
    quint64 m_started = 0;
};

} // namespace velmora
