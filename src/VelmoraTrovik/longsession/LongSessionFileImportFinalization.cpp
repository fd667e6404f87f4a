// The close of a file transcription, new or resumed: the session is
// complete when its finished segments cover the whole source, incomplete
// (and resumable) otherwise, and let go when nothing at all was recognised.
// The manifest is closed, the screen brought into the matching state and
// the insight follow-up started.

#include "VelmoraTrovik/longsession/LongSessionFileImport.h"

#include "VelmoraTrovik/longsession/LongSessionTranscript.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/longsession/LongSessionEngines.h"
#include "VelmoraTrovik/longsession/LongSessionFileResumePlanner.h"
#include "VelmoraTrovik/longsession/LongSessionMessage.h"
#include "VelmoraTrovik/longsession/LongSessionPhase.h"
#include "VelmoraTrovik/longsession/LongSessionPhaseTransitions.h"
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"
#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"
#include "VelmoraTrovik/longsession/LongSessionSessionModel.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionInsights.h"
#include "VelmoraTrovik/longsession/LongSessionTranscriptionIntegrity.h"
#include "VelmoraTrovik/longsession/LongSessionFileImportState.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreWriter.h"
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

// What the store holds once the transcript file is rebuilt from the
// segments: read on the store's writer.
struct RebuiltTranscript {
    // None when the manifest could not be loaded or the file not rebuilt.
    std::optional<LongSessionTranscriptStore::Manifest> manifest;
    // The transcript file after the rebuild, read twice as the screen and
    // the count take it.
    std::optional<QString> formatted;
    std::optional<QString> shown;
    // For a session with a segment in an unexpected language: whether audio
    // to try again is still there.
    bool recoveryAudioKept = false;
};

RebuiltTranscript rebuildTranscript(const LongSessionTranscriptStore& store, GateFileManager& files)
{
    RebuiltTranscript rebuilt;
    Result<LongSessionTranscriptStore::Manifest> loaded = store.load();
    if (!loaded || !store.rebuildRawFromSegments(loaded->segments))
        return rebuilt;
    // Loading finishes any interrupted write before the file is read.
    (void)store.load();
    rebuilt.formatted = readPreferredRaw(store.directory());
    (void)store.load();
    rebuilt.shown = readPreferredRaw(store.directory());
    const bool hasUnresolvedLanguage = std::any_of(loaded->segments.cbegin(), loaded->segments.cend(),
        [](const auto& segment) { return segment.status == LongSessionSegmentStatus::unresolvedLanguage; });
    rebuilt.recoveryAudioKept = hasUnresolvedLanguage
        && (LongSessionTranscriptStore::hasRetainedRecoveryAudio(*loaded, files)
            || LongSessionTranscriptStore::findSourceAudioURL(store.directory()));
    rebuilt.manifest = std::move(*loaded);
    return rebuilt;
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
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::fileRecordNotWritten)) {
            // The run ends here either way: its error line stands, and its
            // engines and partial text go in the clean-up.
        }
        m_binding.errorReported(LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(QString()));
        finishFileSessionCleanup();
    };

    // The transcript of every segment is written anew and read back on the
    // store's writer: it is as long as the whole file's text.
    QPointer self(this);
    GateFileManager* files = &m_files;
    auto rebuild = [store, files] { return rebuildTranscript(store, *files); };
    const RebuiltTranscript rebuilt = co_await m_storeWriter.run(std::move(rebuild));
    if (!self)
        co_return;
    if (!rebuilt.manifest) {
        recordFailure();
        co_return;
    }
    const LongSessionTranscriptStore::Manifest& manifest = *rebuilt.manifest;
    const double duration = manifest.sourceDurationSeconds.value_or(sourceDuration);
    const bool complete = !cancelled
        && LongSessionTranscriptionIntegrity::evaluate(manifest.segments, duration)
            == LongSessionTranscriptionStatus::complete;

    if (const std::optional<QString>& raw = rebuilt.formatted; raw && !TextTrimming::isBlank(*raw))
        m_transcript.transcriptRead(LongSessionRawPresentation(*raw, false));
    const std::optional<QString>& shown = rebuilt.shown;
    const qint64 rawCharacters
        = visibleCharacterCount(shown && !TextTrimming::isBlank(*shown) ? *shown : m_sessionModel.rawText());

    // Nothing recognised: the session is not kept, unless a segment in an
    // unexpected language still has audio to try again.
    const bool keep = rawCharacters > 0 || rebuilt.recoveryAudioKept;
    if (!keep) {
        co_await m_context.discardEmptySession(lang, cancelled);
        co_return;
    }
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
    // The session is closed, and the slices it no longer needs removed, on
    // the store's writer too.
    auto close = [store, manifest, files, endedAt = m_clock.wallNow(),
                     closedDuration = duration > 0 ? std::optional(duration) : std::nullopt, rawCharacters,
                     status = complete ? QStringLiteral("complete") : QStringLiteral("incomplete")] {
        if (!store.markTerminal(endedAt, closedDuration, rawCharacters, status))
            return false;
        pruneSegmentsFolder(store.directory(), manifest, *files);
        return true;
    };
    const bool closed = co_await m_storeWriter.run(std::move(close));
    if (!self)
        co_return;
    if (!closed) {
        recordFailure();
        co_return;
    }
    co_await m_context.publishFinishedRecord(store.directory());
    if (!self)
        co_return;
    m_engines.flushPartialText();
    m_transcript.previewEnded();
    m_transcript.segmentsDone(done);
    m_state.transcriptionCounted(done, total);

    // The table refuses the close only under a recording or a paused screen,
    // which a live start shows only once this run and its finalisation have
    // ended (it cancels the run and waits for it). Were the step refused,
    // the run still ends as its record on disk now says, releasing its
    // engines and partial text.
    if (complete) {
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::fileTranscriptionEndedComplete)) {
            // Goes on: see above.
        }
        m_transcript.editingAllowed(true);
        m_binding.errorCleared();
        m_state.transcriptionEnded(LongSessionMessage::of<&LongSessionL10n::fileTranscriptionComplete>());
        m_binding.resumableSessionFound(std::nullopt);
    } else {
        if (!m_sessionModel.advancePhase(LongSessionPhaseEvent::fileTranscriptionEndedIncomplete)) {
            // Goes on: see above.
        }
        m_transcript.editingAllowed(!TextTrimming::isBlank(m_sessionModel.rawText()));
        m_binding.resumableSessionFound(store.directory());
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
        m_binding.errorReported(message);
        m_state.transcriptionEnded(message);
    }
    m_state.transcriptionFinalized();
    releaseFileEngines();
    TROVLOG_INFO(Trovlog::session(),
        "LongSession: file transcription finalized complete=%d cancelled=%d done=%ld total=%ld", complete,
        cancelled, done, total);

    if (complete) {
        // The automatic clean-up runs on its own; finalisation does not wait for it.
        (void)startAutomaticCleanUp();
        co_await m_insights.finalizeRollingInsights(m_settings);
        if (!self)
            co_return;
    } else if (!cancelled) {
        m_insights.finishInsightsForIncompleteTranscription();
    }
    finishFileSessionCleanup();
}

} // namespace velmora
