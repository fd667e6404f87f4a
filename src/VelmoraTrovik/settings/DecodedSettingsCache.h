#pragma once

#include <QByteArray>

#include <mutex>
#include <optional>
#include <utility>

namespace velmora {

// Remembers the last decoded blob of one settings key, so repeated reads of
// an unchanged blob do not decode it again. A failed decode is remembered
// too (as the decoder's empty result), so a bad blob is decoded once.
template <class Value>
class DecodedSettingsCache {
public:
    // Returns the cached value when `data` equals the blob last decoded,
    // otherwise decodes `data`, remembers it and returns the result. The lock
    // is held across compare, decode and store.
    template <class Decode>
    Value value(const QByteArray& data, Decode&& decode)
    {
        std::lock_guard lock(m_lock);
        if (m_cached && m_cached->first == data)
            return m_cached->second;
        Value decoded = std::forward<Decode>(decode)(data);
        m_cached.emplace(data, decoded);
        return decoded;
    }

private:
    std::mutex m_lock;
    std::optional<std::pair<QByteArray, Value>> m_cached;
};

} // namespace velmora
