/*
 * Turns the events of a clean-up run, and of the session its draft belongs to, into writes on one
 * shared slice that the screen reads. Events pass through small assign helpers that pair each
 * field with the property announced for it, while dropDraft() writes the fields itself and
 * announces afterwards. A run normally goes from runStarted() through streamed drafts and chunk
 * counts to outcomeStored(), runFailed(), runStopped() or runCancelled(). Nothing here checks that
 * order or whether a run is still current, so the caller must filter out stale runs first.
 */
#include "VelmoraTrovik/longsession/LongSessionStructureState.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionStructureSlice.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"

#include <QStringList>

#include <set>

namespace velmora {

namespace {

using Property = LongSessionScreenProperty;

} // namespace

// The slice is held by reference and must outlive this object. The key is never read; requiring
// one limits who can construct the owner.
LongSessionStructureState::LongSessionStructureState(
    const LongSessionOwnerKey&, LongSessionStructureSlice& slice, Announcer changes)
    : m_slice(slice), m_changes(changes)
{
}

void LongSessionStructureState::assignPhase(StructureUIPhase phase)
{
    m_changes.assign(m_slice.phase, phase, Property::structurePhase);
}

void LongSessionStructureState::assignLabel(LongSessionMessage label)
{
    m_changes.assign(m_slice.statusLabel, std::move(label), Property::structureStatusLabel);
}

void LongSessionStructureState::assignText(QString text)
{
    m_changes.assign(m_slice.structuredText, std::move(text), Property::structuredText);
}

void LongSessionStructureState::assignError(std::optional<LongSessionMessage> error)
{
    m_changes.assign(m_slice.error, std::move(error), Property::structureError);
}

void LongSessionStructureState::dropDraft()
{
    // The structured text, its phase, label and error, announced together.
    m_slice.structuredText.clear();
    // All four fields are written before the first announcement, so whoever reacts to one of them
    // can't read an old value of another. Chunk counts and the live-snapshot flag stay as they
    // were.
    m_slice.phase = StructureUIPhase::idle;
    m_slice.statusLabel = {};
    m_slice.error.reset();
    // Needs to remain a named local, since the batch covers the announcements made until it goes
    // out of scope.
    const LongSessionSessionModel::ChangeBatch batch = m_changes.batch();
    m_changes.changed(Property::structuredText);
    m_changes.changed(Property::structurePhase);
    m_changes.changed(Property::structureStatusLabel);
    m_changes.changed(Property::structureError);
}

// Phase and draft are left alone, so a refusal doesn't disturb what is already on screen.
void LongSessionStructureState::startRefused(const LongSessionMessage& reason)
{
    assignError(reason);
    assignLabel(reason);
}

void LongSessionStructureState::skippedAsTooShort(qint64 count, qint64 threshold)
{
    assignPhase(StructureUIPhase::failed);
    assignError(LongSessionL10n::structureTooShort(count, threshold));
    assignLabel(LongSessionL10n::structureSkipped());
}

void LongSessionStructureState::startFailed(const LongSessionMessage& error)
{
    // An earlier draft must not stay visible beside the failed phase.
    assignText(QString());
    assignPhase(StructureUIPhase::failed);
    assignError(error);
    assignLabel(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
}

// Resets what the previous run left behind: without this, its error, draft and chunk counts would
// show under the new run.
void LongSessionStructureState::runStarted(bool fromLiveSnapshot)
{
    m_changes.assign(m_slice.fromLiveSnapshot, fromLiveSnapshot, Property::structureFromLiveSnapshot);
    assignPhase(StructureUIPhase::running);
    assignError(std::nullopt);
    assignText(QString());
    m_changes.assign(m_slice.progressCurrent, 0, Property::structureProgressCurrent);
    m_changes.assign(m_slice.progressTotal, 0, Property::structureProgressTotal);
    assignLabel(LongSessionL10n::structureRunning());
}

void LongSessionStructureState::draftStreamed(const QString& text)
{
    assignText(text);
}

// Moves the numbers alone; the label keeps its old wording until chunkProgressShown() is called.
void LongSessionStructureState::chunksDone(int current, int total)
{
    m_changes.assign(m_slice.progressCurrent, current, Property::structureProgressCurrent);
    m_changes.assign(m_slice.progressTotal, total, Property::structureProgressTotal);
}

void LongSessionStructureState::chunkProgressShown(int current, int total)
{
    assignLabel(
        LongSessionMessage::of<&LongSessionL10n::structureChunkProgressStatus>(current, total));
}

void LongSessionStructureState::runStopped()
{
    assignPhase(StructureUIPhase::cancelled);
    // The same label in every language.
    assignLabel(QStringLiteral("已取消"));
}

void LongSessionStructureState::runCancelled()
{
    assignPhase(StructureUIPhase::cancelled);
    assignLabel(LongSessionL10n::structureCancelled());
}

void LongSessionStructureState::outcomeStored(
    const LongSessionStructureService::Outcome& outcome, bool isAutomatic)
{
        const qsizetype failed = outcome.failedChunkIndices.size();
    // With 5 chunks and 2 failed, ok is 3 and the result is partial; with 5 failed, ok is 0 and
    // there is no usable draft.
    const qsizetype ok = outcome.chunkCount - failed;
    const bool clean = outcome.modeId == StructureModeCatalog::longSessionCleanTranscript().id;
    const QString failedDetail = outcome.failedChunkReasons.empty()
        ? LongSessionL10n::structureFailedChunks(outcome.failedChunkIndices)
        : LongSessionL10n::structureFailedChunkReasons(outcome.failedChunkReasons);

    // Also taken when chunkCount is 0, even though no chunk failed.
    if (ok < 1) {
        assignText(QString());
        // An automatic run that yields nothing returns to idle without a message, because the user
        // didn't ask for it. A partial automatic result is still shown, as the branch below
        // doesn't look at isAutomatic.
        if (isAutomatic) {
            assignPhase(StructureUIPhase::idle);
            assignLabel(QString());
            assignError(std::nullopt);
        } else {
            assignPhase(StructureUIPhase::failed);
            assignLabel(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
            if (clean && !outcome.failedChunkReasons.empty()) {
                // The set merges equal reasons and sorts them: chunks failing with "b", "a" and
                // "b" give "a；b", followed by the hint about a larger model.
                std::set<QString> distinct;
                for (const auto& entry : outcome.failedChunkReasons)
                    distinct.insert(entry.second);
                const QStringList reasons(distinct.cbegin(), distinct.cend());
                assignError(
                    reasons.join(QStringLiteral("；")) + LongSessionL10n::structureRetryWithLargerModel());
            } else if (!outcome.failedChunkIndices.isEmpty()) {
                assignError(failedDetail);
            } else {
                // Reached when no failed index is listed, for example with an outcome of zero
                // chunks.
                assignError(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
            }
        }
    } else {
        assignText(outcome.structuredText);
        if (failed > 0) {
            assignPhase(StructureUIPhase::partial);
            // For 3 good chunks of 5, a clean transcript reports the 2 failures in its label and
            // has no error; other modes put 3 and 5 in the label and the failure details in the
            // error.
            if (clean) {
                assignLabel(
                    LongSessionMessage::of<&LongSessionL10n::structureCleanPartial>(failed));
                assignError(std::nullopt);
            } else {
                assignLabel(
                    LongSessionMessage::of<&LongSessionL10n::structurePartial>(ok, outcome.chunkCount));
                assignError(failedDetail);
            }
        } else {
            assignPhase(StructureUIPhase::completed);
            assignLabel(
                LongSessionMessage::of<&LongSessionL10n::structureCompleted>(outcome.providerId));
        }
    }
}

void LongSessionStructureState::runFailed(const Error& error, bool isAutomatic, AppLanguage lang)
{
    assignText(QString());
    // Same rule as in outcomeStored(): an automatic failure ends idle, with no draft, label or
    // error.
    if (isAutomatic) {
        assignPhase(StructureUIPhase::idle);
        assignError(std::nullopt);
        assignLabel(QString());
        return;
    }
    assignPhase(StructureUIPhase::failed);
    // A StructureError supplies its own message in the given language; any other error is replaced
    // by the general failure text, so its details don't reach the screen.
    assignError(
        error.as<StructureError>() ? error.message(lang) : LongSessionL10n::structureFailed(lang));
    assignLabel(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
}

void LongSessionStructureState::recordBound(const LongSessionHistoryItem& item)
{
    // The presence of a stored text decides the phase, not its content: one that trims to nothing
    // still counts as completed.
    if (item.cleanText) {
        assignText(TextTrimming::trimmedWhitespacesAndNewlines(*item.cleanText));
        assignPhase(StructureUIPhase::completed);
    } else {
        assignText(QString());
        assignPhase(StructureUIPhase::idle);
    }
    // Staleness outranks the stored status, which would otherwise hide that the draft no longer
    // matches the transcript. With neither, the label is empty.
    assignLabel(item.manifest.structureSourceStale == true
            ? LongSessionL10n::structureSourceStale()
            : item.manifest.structureStatus.value_or(QString()));
}

void LongSessionStructureState::transcriptEdited()
{
    dropDraft();
}

void LongSessionStructureState::draftEditRefusedUnsaved()
{
    assignError(LongSessionMessage::of<&LongSessionL10n::transcriptNotYetSavable>());
}

void LongSessionStructureState::draftEditSaveFailed()
{
    assignError(LongSessionMessage::of<&LongSessionL10n::transcriptSaveFailed>());
}

// Replaces the draft and clears the error a refused or failed earlier attempt may have left; phase
// and label don't change.
void LongSessionStructureState::draftEditSaved(const QString& text)
{
    assignText(text);
    assignError(std::nullopt);
}

void LongSessionStructureState::continuationCommittedOverStaleDraft()
{
    assignLabel(LongSessionL10n::structureSourceStale());
}

// Without a draft there is nothing that could miss the new text, so the label stays as it is.
void LongSessionStructureState::continuationAddedText()
{
    if (!m_slice.structuredText.isEmpty())
        assignLabel(
            LongSessionMessage::of<&LongSessionL10n::structureMissesContinuation>());
}

void LongSessionStructureState::sessionForgotten()
{
    dropDraft();
}

} // namespace velmora
