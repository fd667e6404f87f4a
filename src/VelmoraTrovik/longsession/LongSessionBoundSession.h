#pragma once

#include "VelmoraBase/concurrency/TaskHandle.h"
#include "VelmoraBase/core/Clock.h"
#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace velmora {

class LongSessionUIUpdateCoalescer;
class QwenLiveAsr;
struct LongSessionRecognitionConfiguration;

// The session the long-session coordinator has bound to the screen and what
// the roads working on it share: its store and continuation, the generation
// that changes with every new binding (a result started under an older one
// is stale); the revision state is LongSessionRevisionState's, the recogniser the engines', the
// capture the live road's own and the segments of a capture the live
// segments road's. The coordinator
// owns the one instance and hands it to each road through its constructor;
// a road binds the members it works on. Members of heavy types are held
// through pointers, so that this header only declares them: a unit that
// uses one includes its header.
//
// Thread rule: main thread only.
struct LongSessionBoundSession final : LongSessionBoundSessionView {
    LongSessionBoundSession();
    ~LongSessionBoundSession() override;
    LongSessionBoundSession(const LongSessionBoundSession&) = delete;
    LongSessionBoundSession& operator=(const LongSessionBoundSession&) = delete;

    const std::optional<LongSessionTranscriptStore>& transcriptStore() const override
    {
        return m_transcriptStore;
    }
    QUuid boundSessionGeneration() const override { return m_sessionGeneration; }
    bool isContinuationRecording() const override { return m_liveContinuation.has_value(); }

    // Store and continuation.
    std::optional<LongSessionTranscriptStore> m_transcriptStore;
    std::optional<LongSessionTranscriptStore::ContinuationContext> m_liveContinuation;
    QString m_continuationAppendedText;

    QUuid m_sessionGeneration = QUuid::createUuid();
};

} // namespace velmora
