#include "VelmoraTrovik/longsession/LongSessionStructureState.h"

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/llm/StructureModeCatalog.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/StructureUIPhase.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/structure/LongSessionStructureService.h"

#include <QStringList>

#include <set>

namespace velmora {

LongSessionStructureState::LongSessionStructureState(LongSessionSessionModel& sessionModel)
    : m_sessionModel(sessionModel)
{
}

void LongSessionStructureState::startRefused(const LongSessionMessage& reason)
{
    m_sessionModel.setStructureError(reason);
    m_sessionModel.setStructureStatusLabel(reason);
}

void LongSessionStructureState::skippedAsTooShort(qint64 count, qint64 threshold)
{
    m_sessionModel.setStructurePhase(StructureUIPhase::failed);
    m_sessionModel.setStructureError(LongSessionL10n::structureTooShort(count, threshold));
    m_sessionModel.setStructureStatusLabel(LongSessionL10n::structureSkipped());
}

void LongSessionStructureState::startFailed(const LongSessionMessage& error)
{
    m_sessionModel.setStructuredText(QString());
    m_sessionModel.setStructurePhase(StructureUIPhase::failed);
    m_sessionModel.setStructureError(error);
    m_sessionModel.setStructureStatusLabel(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
}

void LongSessionStructureState::runStarted(bool fromLiveSnapshot)
{
    m_sessionModel.setStructureFromLiveSnapshot(fromLiveSnapshot);
    m_sessionModel.setStructurePhase(StructureUIPhase::running);
    m_sessionModel.setStructureError(std::nullopt);
    m_sessionModel.setStructuredText(QString());
    m_sessionModel.setStructureProgressCurrent(0);
    m_sessionModel.setStructureProgressTotal(0);
    m_sessionModel.setStructureStatusLabel(LongSessionL10n::structureRunning());
}

void LongSessionStructureState::draftStreamed(const QString& text)
{
    m_sessionModel.setStructuredText(text);
}

void LongSessionStructureState::chunksDone(int current, int total)
{
    m_sessionModel.setStructureProgressCurrent(current);
    m_sessionModel.setStructureProgressTotal(total);
}

void LongSessionStructureState::chunkProgressShown(int current, int total)
{
    m_sessionModel.setStructureStatusLabel(
        LongSessionMessage::of<&LongSessionL10n::structureChunkProgressStatus>(current, total));
}

void LongSessionStructureState::runStopped()
{
    m_sessionModel.setStructurePhase(StructureUIPhase::cancelled);
    // The same label in every language.
    m_sessionModel.setStructureStatusLabel(QStringLiteral("已取消"));
}

void LongSessionStructureState::runCancelled()
{
    m_sessionModel.setStructurePhase(StructureUIPhase::cancelled);
    m_sessionModel.setStructureStatusLabel(LongSessionL10n::structureCancelled());
}

void LongSessionStructureState::outcomeStored(
    const LongSessionStructureService::Outcome& outcome, bool isAutomatic)
{
    LongSessionSessionModel& screen = m_sessionModel;
    const qsizetype failed = outcome.failedChunkIndices.size();
    const qsizetype ok = outcome.chunkCount - failed;
    const bool clean = outcome.modeId == StructureModeCatalog::longSessionCleanTranscript().id;
    const QString failedDetail = outcome.failedChunkReasons.empty()
        ? LongSessionL10n::structureFailedChunks(outcome.failedChunkIndices)
        : LongSessionL10n::structureFailedChunkReasons(outcome.failedChunkReasons);

    if (ok < 1) {
        screen.setStructuredText(QString());
        if (isAutomatic) {
            screen.setStructurePhase(StructureUIPhase::idle);
            screen.setStructureStatusLabel(QString());
            screen.setStructureError(std::nullopt);
        } else {
            screen.setStructurePhase(StructureUIPhase::failed);
            screen.setStructureStatusLabel(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
            if (clean && !outcome.failedChunkReasons.empty()) {
                std::set<QString> distinct;
                for (const auto& entry : outcome.failedChunkReasons)
                    distinct.insert(entry.second);
                const QStringList reasons(distinct.cbegin(), distinct.cend());
                screen.setStructureError(
                    reasons.join(QStringLiteral("；")) + LongSessionL10n::structureRetryWithLargerModel());
            } else if (!outcome.failedChunkIndices.isEmpty()) {
                screen.setStructureError(failedDetail);
            } else {
                screen.setStructureError(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
            }
        }
    } else {
        screen.setStructuredText(outcome.structuredText);
        if (failed > 0) {
            screen.setStructurePhase(StructureUIPhase::partial);
            if (clean) {
                screen.setStructureStatusLabel(
                    LongSessionMessage::of<&LongSessionL10n::structureCleanPartial>(failed));
                screen.setStructureError(std::nullopt);
            } else {
                screen.setStructureStatusLabel(
                    LongSessionMessage::of<&LongSessionL10n::structurePartial>(ok, outcome.chunkCount));
                screen.setStructureError(failedDetail);
            }
        } else {
            screen.setStructurePhase(StructureUIPhase::completed);
            screen.setStructureStatusLabel(
                LongSessionMessage::of<&LongSessionL10n::structureCompleted>(outcome.providerId));
        }
    }
}

void LongSessionStructureState::runFailed(const Error& error, bool isAutomatic, AppLanguage lang)
{
    m_sessionModel.setStructuredText(QString());
    if (isAutomatic) {
        m_sessionModel.setStructurePhase(StructureUIPhase::idle);
        m_sessionModel.setStructureError(std::nullopt);
        m_sessionModel.setStructureStatusLabel(QString());
        return;
    }
    m_sessionModel.setStructurePhase(StructureUIPhase::failed);
    m_sessionModel.setStructureError(
        error.as<StructureError>() ? error.message(lang) : LongSessionL10n::structureFailed(lang));
    m_sessionModel.setStructureStatusLabel(LongSessionMessage::of<&LongSessionL10n::structureFailed>());
}

void LongSessionStructureState::recordBound(const LongSessionHistoryItem& item)
{
    if (item.cleanText) {
        m_sessionModel.setStructuredText(TextTrimming::trimmedWhitespacesAndNewlines(*item.cleanText));
        m_sessionModel.setStructurePhase(StructureUIPhase::completed);
    } else {
        m_sessionModel.setStructuredText(QString());
        m_sessionModel.setStructurePhase(StructureUIPhase::idle);
    }
    m_sessionModel.setStructureStatusLabel(item.manifest.structureSourceStale == true
            ? LongSessionL10n::structureSourceStale()
            : item.manifest.structureStatus.value_or(QString()));
}

void LongSessionStructureState::transcriptEdited()
{
    m_sessionModel.resetStructure();
}

void LongSessionStructureState::draftEditRefusedUnsaved()
{
    m_sessionModel.setStructureError(LongSessionMessage::of<&LongSessionL10n::transcriptNotYetSavable>());
}

void LongSessionStructureState::draftEditSaveFailed()
{
    m_sessionModel.setStructureError(LongSessionMessage::of<&LongSessionL10n::transcriptSaveFailed>());
}

void LongSessionStructureState::draftEditSaved(const QString& text)
{
    m_sessionModel.setStructuredText(text);
    m_sessionModel.setStructureError(std::nullopt);
}

void LongSessionStructureState::continuationCommittedOverStaleDraft()
{
    m_sessionModel.setStructureStatusLabel(LongSessionL10n::structureSourceStale());
}

void LongSessionStructureState::continuationAddedText()
{
    if (!m_sessionModel.structuredText().isEmpty())
        m_sessionModel.setStructureStatusLabel(
            LongSessionMessage::of<&LongSessionL10n::structureMissesContinuation>());
}

void LongSessionStructureState::sessionForgotten()
{
    m_sessionModel.resetStructure();
}

} // namespace velmora
