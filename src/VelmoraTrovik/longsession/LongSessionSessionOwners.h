#pragma once

#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/longsession/LongSessionHistoryPaging.h"
#include "VelmoraTrovik/longsession/LongSessionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionOwnerFanOut.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

namespace velmora {

class LongSessionOwnerKey;
class LongSessionSessionModel;

// The owners of the session's state, built together over one session model:
// each is handed its own slice of the model's state and the model's
// announcer. A happening that several owners hear is one call here, which
// tells each in one order. Who builds the set and who
// holds what of it: see docs/architecture.md, "The session's state and its
// owners".
//
// Thread rule: main thread only.
class LongSessionSessionOwners final : public LongSessionOwnerFanOut {
public:
    LongSessionSessionOwners(const LongSessionOwnerKey& key, LongSessionSessionModel& model);
    LongSessionSessionOwners(const LongSessionSessionOwners&) = delete;
    LongSessionSessionOwners& operator=(const LongSessionSessionOwners&) = delete;

    LongSessionSessionBinding& binding() { return m_binding; }
    LongSessionTranscript& transcript() { return m_transcript; }
    LongSessionInsights& insights() { return m_insights; }
    LongSessionStructureState& structure() { return m_structure; }
    LongSessionFileImportState& fileImport() { return m_fileImport; }
    LongSessionHistoryPaging& history() { return m_history; }

    // ---- What several owners hear ----
    // The bound session left the screen, or another takes its place: each
    // owner forgets its part of what the screen showed of it, in one change
    // and in this order: the binding the continuation's base time, then the
    // transcript, the insights, the clean-up's draft and the file import's
    // notice.
    void sessionForgotten() override;
    // A session in which nothing was recognised was put away, once its phase
    // moved on and the engines' preview ended: a file run's error line and
    // status say whether it was cancelled or recognised nothing, a live
    // one's error line is cleared; the preview and the throughput line go,
    // the history is read again and the status line follows.
    void emptySessionDiscarded(bool isFile, bool cancelled) override;

private:
    LongSessionSessionModel::Announcer m_changes;
    LongSessionSessionBinding m_binding;
    LongSessionTranscript m_transcript;
    LongSessionInsights m_insights;
    LongSessionStructureState m_structure;
    LongSessionFileImportState m_fileImport;
    LongSessionHistoryPaging m_history;
};

} // namespace velmora
