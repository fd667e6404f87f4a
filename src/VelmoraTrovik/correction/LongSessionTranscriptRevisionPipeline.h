#pragma once

#include "VelmoraTrovik/correction/DeterministicTranscriptReviser.h"
#include "VelmoraTrovik/correction/LongSessionLiveOverlapReviser.h"
#include "VelmoraTrovik/correction/LongSessionRevisionGlossarySnapshot.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionEdit.h"
#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionResult.h"
#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace velmora {

// The deterministic revision of recognised text, stage by stage: removal of
// the words a live segment repeats from the one before (run by the caller
// through LongSessionLiveOverlapReviser), glossary terms and the user's
// learned corrections (the projection), then the conservative clean-up of
// fillers, stutters and doubled pause marks. The rules are frozen once in a
// snapshot, so everything revised with one snapshot is revised alike, and
// every change is recorded as an edit of a named intermediate text. Pure;
// safe from any thread.
struct LongSessionTranscriptRevisionPipeline {
    // The current policy and the one of sessions recorded before it.
    static const QString& policyID();
    static const QString& legacyPolicyID();

    using GlossarySnapshot = LongSessionRevisionGlossarySnapshot;

    using Result = LongSessionTranscriptRevisionResult;

    // Glossary terms and learned corrections applied to `text`; the edits
    // that refer to `text` are labelled with `inputStage`.
    static Result projectBaseline(const QString& text,
        LongSessionTranscriptRevisionEdit::InputStage inputStage, const GlossarySnapshot& glossary);

    // Fillers and stutters removed (the snapshot's terms and the learned
    // replacements are protected), then redundant pause marks. The changes
    // are appended as edits of `result.text`; `result` comes back as it is
    // when `enabled` is false, its text is empty or nothing changes.
    static Result applyingConservativeDisfluencyCleanup(
        const Result& result, const GlossarySnapshot& glossary, bool enabled);

    // The edits, in ascending source order, of one minimal character
    // difference that turns `source` into `target`; none when the texts
    // are equal.
    static QList<LongSessionTranscriptRevisionEdit> stageEdits(const QString& source, const QString& target,
        LongSessionTranscriptRevisionEdit::InputStage inputStage,
        LongSessionTranscriptRevisionEdit::Reason reason);

    // Drops a soft pause mark ("，", "、", "；") and the spaces or tabs after
    // it when the same soft mark or a strong one ("。", "！", "？") follows.
    // Code, links and quotations stay as they are.
    static QString normalizeRedundantPausePunctuation(const QString& text);
};

} // namespace velmora
