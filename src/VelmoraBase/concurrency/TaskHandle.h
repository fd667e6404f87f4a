#pragma once

#include "VelmoraBase/concurrency/CancellationToken.h"
#include "VelmoraBase/concurrency/OneShot.h"

#include <variant>

namespace velmora {

// The outside view of one running piece of work: its cancel flag and its end.
// The work (or whoever started it) calls markFinished() when it is done;
// anyone may cancel it or co_await finished(), also after it has ended.
// Copies refer to the same task; every member is safe from any thread.
class TaskHandle {
public:
    TaskHandle() = default;

    const CancellationToken& token() const { return m_token; }
    void cancel() const { m_token.cancel(); }
    bool isCancelled() const { return m_token.isCancelled(); }

    // Idempotent. Wakes every coroutine awaiting finished().
    void markFinished() const { m_finished.fulfil(std::monostate {}); }
    bool isFinished() const { return m_finished.isFulfilled(); }

    // co_await resumes once the task has finished; at once if it already has.
    [[nodiscard]] auto finished() const { return m_finished.wait(); }

private:
    CancellationToken m_token;
    OneShot<std::monostate> m_finished;
};

} // namespace velmora
