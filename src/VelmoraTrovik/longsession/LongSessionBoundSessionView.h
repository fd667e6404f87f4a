#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace velmora {

struct LongSessionContinuationContext;
struct LongSessionTranscriptStore;

// What the roads that only follow the bound session read of it: the insights
// and the clean-up check by these that a result still belongs to the session
// on screen. LongSessionSessionBinding, its one writer, implements it.
//
// Thread rule: main thread only.
class LongSessionBoundSessionView {
public:
    virtual const std::optional<LongSessionTranscriptStore>& transcriptStore() const = 0;
    // Changes with every new binding: a result started under an older one is
    // stale.
    virtual QUuid boundSessionGeneration() const = 0;
    virtual bool isContinuationRecording() const = 0;
    // The continuation a live recording appends to the bound session, and
    // the text it appended so far.
    virtual const std::optional<LongSessionContinuationContext>& continuation() const = 0;
    virtual const QString& continuationAppendedText() const = 0;

protected:
    virtual ~LongSessionBoundSessionView() = default;
};

} // namespace velmora
