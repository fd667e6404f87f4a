#pragma once

#include <QtGlobal>

#include <atomic>

namespace velmora {

// A number an object moves on whenever work started earlier must no longer
// apply (a new session, a reset, a newer request). Work captures current()
// before it suspends and compares afterwards, usually through LifetimeGuard.
class GenerationCounter {
public:
    quint64 current() const noexcept { return m_value.load(std::memory_order_acquire); }
    // Returns the new generation.
    quint64 advance() noexcept { return m_value.fetch_add(1, std::memory_order_acq_rel) + 1; }

private:
    std::atomic<quint64> m_value { 0 };
};

} // namespace velmora
