#pragma once

#include "VelmoraTrovik/llm/LLMProvider.h"
#include "VelmoraTrovik/llm/OllamaNativeClient.h"
#include "VelmoraTrovik/llm/OllamaRuntimeOperations.h"
#include "support/FakeClock.h"
#include "support/WaitUntil.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

namespace velmora::test {

// Runs a provider call to its end. Whenever the call waits on the fake clock,
// the clock moves in 100 ms steps until the wait is over; `waitsMs` gets the
// length of each wait. For calls whose only clock use is their retry waits.
inline LLMResult driveCall(
    QCoro::Task<LLMResult>&& task, FakeClock& clock, std::vector<int>* waitsMs = nullptr)
{
    int waited = 0;
    for (;;) {
        EXPECT_TRUE(waitUntil([&] { return task.isReady() || clock.pendingCalls() > 0; }));
        if (task.isReady())
            break;
        clock.advance(std::chrono::milliseconds(100));
        waited += 100;
        if (clock.pendingCalls() == 0) {
            if (waitsMs)
                waitsMs->push_back(waited);
            waited = 0;
        }
    }
    return QCoro::waitFor(std::move(task));
}

// A call against a server that keeps its connection busy without progress,
// driven on the fake clock its limits run on: the clock moves a second at a
// time, each time only once `moreCame` says more of the answer reached the
// client, so whatever the client counts as progress had the chance to
// restart its limits. Past `most` on the clock the call is cancelled. The
// result, and how long on the clock the call took.
struct StalledEnd {
    LLMResult result;
    Clock::Duration took;
};
inline StalledEnd driveStalledCall(QCoro::Task<LLMResult>&& task, FakeClock& clock, Clock::Duration most,
    const CancellationToken& cancel, const std::function<bool()>& moreCame)
{
    const Clock::TimePoint start = clock.monotonicNow();
    while (!task.isReady()) {
        if (clock.monotonicNow() - start >= most) {
            cancel.cancel();
            break;
        }
        EXPECT_TRUE(waitUntil([&] { return task.isReady() || moreCame(); }));
        if (!task.isReady())
            clock.advance(std::chrono::seconds(1));
    }
    const Clock::Duration took = clock.monotonicNow() - start;
    return { QCoro::waitFor(std::move(task)), took };
}

// The catalog's name rule, as the runtime supplies it.
inline bool catalogNamesMatch(const QString& installed, const QString& requested)
{
    const QString a = installed.trimmed().toLower();
    const QString b = requested.trimmed().toLower();
    if (a.isEmpty() || b.isEmpty())
        return false;
    return a == b || a == b + QLatin1String(":latest") || b == a + QLatin1String(":latest")
        || a.startsWith(b + u'-') || a.startsWith(b + u':');
}

struct FakeRuntime {
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    bool wakeAnswer = false;
    // Shared by every client made over these operations, as the application's.
    std::shared_ptr<OllamaInstalledModelResolutionCache> resolutions
        = std::make_shared<OllamaInstalledModelResolutionCache>();

    OllamaRuntimeOperations operations() const
    {
        OllamaRuntimeOperations ops;
        ops.wakeInstalledDaemon = [wakes = wakes, answer = wakeAnswer](QUrl) -> QCoro::Task<bool> {
            ++*wakes;
            co_return answer;
        };
        ops.modelNamesMatch = catalogNamesMatch;
        ops.shouldUseDefaultOllamaCLI = [](const QString&) { return false; };
        ops.installedModelResolutions = resolutions.get();
        return ops;
    }
};

inline LLMProviderMetrics unreported(const char* reason)
{
    LLMProviderMetrics metrics;
    metrics.metricUnavailableReason = QString::fromLatin1(reason);
    return metrics;
}

inline QList<LLMChatMessage> userSays(const QString& text)
{
    return { { LLMChatMessage::Role::user, text } };
}

inline LLMCompletionOptions optionsFor(const QString& model)
{
    LLMCompletionOptions options;
    options.model = model;
    options.temperature = 0.2;
    options.maxTokens = 256;
    options.timeout = 30;
    return options;
}

} // namespace velmora::test
