#pragma once

#include "VelmoraTrovik/app/LongSessionRecordArchiveHooks.h"

namespace velmora::test {

// For archive hooks of a test that has no records submission: the derived
// update and the finished session's record are queued nowhere.
inline LongSessionRecordArchiveHooks::DerivedPublisher unusedDerivedPublisher()
{
    return [](QString) -> QCoro::Task<Result<void>> { co_return Result<void> {}; };
}

inline LongSessionRecordArchiveHooks::FinishedPublisher unusedFinishedPublisher()
{
    return [](QString) -> QCoro::Task<Result<void>> { co_return Result<void> {}; };
}

} // namespace velmora::test
