#pragma once

#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"

#include <QString>

#include <algorithm>

namespace velmora::test {

// Brings the clean-up on screen to `phase` the way its road does, through
// the clean-up's one writer: a run that starts (and streams `draft`), a
// stored outcome (with `draft` as its text; a partial one with its last chunk
// failed), a failed start, a cancelled run, or the dropped draft of an edited
// transcript for idle. `current` of `total` chunks are shown done when total
// is given. A test that names the phase in a variable drives it with this; one
// that knows what happened names the happening itself.
inline void driveStructure(LongSessionStructureState& structure, StructureUIPhase phase,
    const QString& draft = QString(), int current = 0, int total = 0)
{
    const auto outcome = [&](bool partial) {
        LongSessionStructureService::Outcome result;
        result.structuredText = draft;
        result.chunkCount = std::max(total, partial ? 2 : 1);
        if (partial)
            result.failedChunkIndices = { result.chunkCount };
        result.providerId = QStringLiteral("localHTTP");
        result.modeId = StructureModeCatalog::longSessionCleanTranscript().id;
        return result;
    };
    switch (phase) {
    case StructureUIPhase::idle:
        structure.transcriptEdited();
        break;
    case StructureUIPhase::running:
        structure.runStarted(false);
        if (!draft.isEmpty())
            structure.draftStreamed(draft);
        break;
    case StructureUIPhase::completed:
        structure.outcomeStored(outcome(false), false);
        break;
    case StructureUIPhase::partial:
        structure.outcomeStored(outcome(true), false);
        break;
    case StructureUIPhase::failed:
        structure.startFailed(LongSessionMessage(QStringLiteral("The clean-up failed.")));
        break;
    case StructureUIPhase::cancelled:
        structure.runStarted(false);
        structure.runCancelled();
        break;
    }
    if (total > 0)
        structure.chunksDone(current, total);
}

} // namespace velmora::test
