#pragma once

// What the two units of the live client share; nothing else includes it.

#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/engines/qwen/QwenLiveAsr.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace velmora::qwen_live_detail {

using LiveResult = QwenLiveAsr::TranscribeResult;
using Kind = QwenLiveAsr::TranscribeResult::Kind;

// A helper asked to terminate is killed after this if nothing else has
// stopped it, so a helper ignoring SIGTERM cannot outlive its client for long.
inline constexpr auto kTerminateBackstop = std::chrono::seconds(5);

inline Clock::Duration toDuration(double seconds)
{
    const double bounded = std::clamp(seconds, 0.0, 1e6);
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(bounded));
}

inline QString upperUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

inline bool isTextOrEmpty(const LiveResult& result)
{
    return result.kind == Kind::text || result.kind == Kind::empty;
}

} // namespace velmora::qwen_live_detail
