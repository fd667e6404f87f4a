#pragma once

#include <QByteArrayView>
#include <QDateTime>

#include <chrono>
#include <optional>

namespace velmora {

// A Retry-After header's advice: delay seconds, or an HTTP date read against
// `now`; at most a day. None when the value is empty, negative or unreadable.
std::optional<std::chrono::milliseconds> parseRetryAfter(QByteArrayView value, const QDateTime& now);

} // namespace velmora
