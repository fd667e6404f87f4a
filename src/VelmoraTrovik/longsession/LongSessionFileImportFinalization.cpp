// The close of a file transcription, new or resumed: the session is
// complete when its finished segments cover the whole source, incomplete
// (and resumable) otherwise, and let go when nothing at all was recognised.
// The manifest is closed, the screen brought into the matching state and
// the insight follow-up started.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionMode.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>

#include <algorithm>

namespace velmora {

namespace {

// Unicode scalars that are neither white space nor line breaks.
qint64 visibleCharacterCount(const QString& text)
{
    qint64 count = 0;
    for (char32_t c : text.toUcs4())
        count += TextTrimming::isWhitespaceOrNewline(c) ? 0 : 1;
    return count;
}

// The session's preferred transcript file as UTF-8; none when missing or
// unreadable.
std::optional<QString> readPreferredRaw(const QString& directory)
{
    QFile file(LongSessionTranscriptStore::preferredRawURL(directory));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

QCoro::Task<> LongSessionFileImport::finalizeFileTranscription(
    LongSessionTranscriptStore store, QString localURL, double sourceDuration)
{
    (void)localURL;
    const AppLanguage lang = appLanguage();
    const bool cancelled = std::exchange(m_fileTranscriptionCancelRequested, false);
    if (m_sessionModel.phase() == LongSessionPhase::failed) {
        finishFileSessionCleanup();
        co_return;
    }
    const auto recordFailure = [&] {
        m_sessionModel.setPhase(LongSessionPhase::failed);
        m_sessionModel.setErrorMessage(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
        finishFileSessionCleanup();
    };

    const Result<LongSessionTranscriptStore::Manifest> loaded = store.load();
    if (!loaded) {
        recordFailure();
        co_return;
    }
    const LongSessionTranscriptStore::Manifest& manifest = *loaded;
    const double duration = manifest.sourceDurationSeconds.value_or(sourceDuration);
    const bool complete = !cancelled
        && LongSessionTranscriptionIntegrity::evaluate(manifest.segments, duration)
            == LongSessionTranscriptionStatus::complete;

    if (!store.rebuildRawFromSegments(manifest.segments)) {
        recordFailure();
        co_return;
    }
    // Loading finishes any interrupted write before the file is read.
    (void)store.load();
    if (const std::optional<QString> raw = readPreferredRaw(store.directory());
        raw && !TextTrimming::isBlank(*raw))
        m_sessionModel.loadFormattedRaw(LongSessionRawPresentation(*raw, false));
    (void)store.load();
    const std::optional<QString> shown = readPreferredRaw(store.directory());
    const qint64 rawCharacters
        = visibleCharacterCount(shown && !TextTrimming::isBlank(*shown) ? *shown : m_sessionModel.rawText());

    // Nothing recognised: the session is not kept, unless a segment in an
    // unexpected language still has audio to try again.
    const bool hasUnresolvedLanguage = std::any_of(manifest.segments.cbegin(), manifest.segments.cend(),
        [](const auto& segment) { return segment.status == LongSessionSegmentStatus::unresolvedLanguage; });
    const bool keep = rawCharacters > 0
        || (hasUnresolvedLanguage
            && (LongSessionTranscriptStore::hasRetainedRecoveryAudio(manifest, m_files)
                || LongSessionTranscriptStore::findSourceAudioURL(store.directory())));
    if (!keep) {
        co_await m_context.discardEmptySession(lang, cancelled);
        co_return;
    }
    QPointer self(this);
    // A session that keeps text is no longer the run's to remove.
    m_newlyCreatedFileCleanup.reset();

    const int done
        = int(std::count_if(manifest.segments.cbegin(), manifest.segments.cend(), [](const auto& segment) {
              return segment.status == LongSessionSegmentStatus::completed
                  || segment.status == LongSessionSegmentStatus::empty;
          }));
    // The slices the rest of the file still needs count too, so a run that
    // stopped early never shows as nearly done.
    const int total = LongSessionFileResumePlanner::plannedSliceTotal(manifest.segments, duration);
    if (!store.markTerminal(m_clock.wallNow(), duration > 0 ? std::optional(duration) : std::nullopt,
            rawCharacters, complete ? QStringLiteral("complete") : QStringLiteral("incomplete"))) {
        recordFailure();
        co_return;
    }
    pruneSegmentsFolder(store.directory(), manifest, m_files);
    co_await m_context.publishFinishedRecord(store.directory());
    if (!self)
        co_return;
    m_engines.flushPartialText();
    m_sessionModel.updatePartialText(QString());
    m_sessionModel.setCompletedSegmentCount(done);
    m_sessionModel.setFileProgressDone(done);
    m_sessionModel.setFileProgressTotal(total);

    if (complete) {
        m_sessionModel.setPhase(LongSessionPhase::completed);
        m_sessionModel.setRawEditingAllowed(true);
        m_sessionModel.setErrorMessage(std::nullopt);
        m_sessionModel.setFileImportStatus(
            LongSessionMessage::of<&LongSessionL10n::fileTranscriptionComplete>());
        m_sessionModel.setResumableSessionDirectory(std::nullopt);
        m_sessionModel.refreshSourceAudioAvailability();
    } else {
        m_sessionModel.setPhase(LongSessionPhase::incomplete);
        m_sessionModel.setRawEditingAllowed(!TextTrimming::isBlank(m_sessionModel.rawText()));
        m_sessionModel.setResumableSessionDirectory(store.directory());
        m_sessionModel.refreshSourceAudioAvailability();
        const bool abnormalSlice
            = std::any_of(manifest.segments.cbegin(), manifest.segments.cend(), [](const auto& segment) {
                  return segment.error == QStringLiteral("abnormal repeated ASR output");
              });
        // The percentage is of the file itself, so slices still to cut count.
        const LongSessionFileResumePlanner::Share share
            = LongSessionFileResumePlanner::completedShare(manifest.segments, duration);
        const QString message = cancelled ? LongSessionL10n::fileTranscriptionCancelled(lang)
            : abnormalSlice ? LongSessionL10n::fileIncompleteAbnormalSlice(lang, share.done, share.total)
                            : LongSessionL10n::fileIncomplete(lang, share.done, share.total);
        m_sessionModel.setErrorMessage(message);
        m_sessionModel.setFileImportStatus(message);
    }
    m_sessionModel.setFileProgressNotice(std::nullopt);
    releaseFileEngines();
    TROVLOG_INFO(Trovlog::session(),
        "LongSession: file transcription finalized complete=%d cancelled=%d done=%ld total=%ld", complete,
        cancelled, done, total);

    if (complete) {
        // The automatic clean-up runs on its own; finalisation does not wait for it.
        startAutomaticCleanUp();
        co_await m_insights.finalizeRollingInsights(m_settings);
        if (!self)
            co_return;
    } else if (!cancelled) {
        m_insights.finishInsightsForIncompleteTranscription();
    }
    finishFileSessionCleanup();
}

} // namespace velmora
