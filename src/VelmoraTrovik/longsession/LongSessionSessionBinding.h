#pragma once

#include "VelmoraTrovik/longsession/LongSessionBoundSessionView.h"
#include "VelmoraTrovik/sessions/store/LongSessionContinuationContext.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

// Which session's store the roads work on, under which generation, and the
// continuation a live recording appends to it. The coordinator holds the one
// instance and gives it to each road that binds a session (a live start, an
// open, a new note, a file import, a resume) or lets it go (a deletion, a
// discard, a clean-up); the roads that only follow the bound session read it
// through LongSessionBoundSessionView.
//
// Thread rule: main thread only.
class LongSessionSessionBinding final : public LongSessionBoundSessionView {
public:
    LongSessionSessionBinding() = default;
    ~LongSessionSessionBinding() override = default;
    LongSessionSessionBinding(const LongSessionSessionBinding&) = delete;
    LongSessionSessionBinding& operator=(const LongSessionSessionBinding&) = delete;

    const std::optional<LongSessionTranscriptStore>& transcriptStore() const override { return m_store; }
    QUuid boundSessionGeneration() const override { return m_generation; }
    bool isContinuationRecording() const override { return m_continuation.has_value(); }
    const std::optional<LongSessionContinuationContext>& continuation() const override { return m_continuation; }
    const QString& continuationAppendedText() const override { return m_continuationAppendedText; }

    // A new binding begins: whatever was started under the one before is
    // stale from now on. Returns the new generation.
    QUuid renewGeneration()
    {
        m_generation = QUuid::createUuid();
        return m_generation;
    }
    // The roads work on `store` from now on.
    void bind(LongSessionTranscriptStore store) { m_store = std::move(store); }
    // No store is bound any more.
    void unbind() { m_store.reset(); }

    // A live recording appends to the bound session from `context` on.
    void beginContinuation(LongSessionContinuationContext context)
    {
        m_continuation = std::move(context);
        m_continuationAppendedText.clear();
    }
    // The continuation ended (saved, failed or discarded), and what it
    // appended with it.
    void endContinuation()
    {
        m_continuation.reset();
        m_continuationAppendedText.clear();
    }
    // Appends a recognised piece to what the continuation appended so far;
    // returns the whole appended text.
    const QString& appendToContinuation(const QString& piece);

private:
    std::optional<LongSessionTranscriptStore> m_store;
    std::optional<LongSessionContinuationContext> m_continuation;
    QString m_continuationAppendedText;
    QUuid m_generation = QUuid::createUuid();
};

} // namespace velmora
