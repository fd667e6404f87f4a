/*
 * Answers what a session's record shows now and which record folder it belongs to. A snapshot
 * request settles the lock first, then runs a chain of checks that stops at the first mismatch:
 * stored state, stored snapshot, the file on disk, and the application's own title, transcript and
 * insights. Transcript and insights are rendered and parsed like a record, so that their hashes
 * can be compared with those in the state. The folder question goes through the manifest, the root
 * and the state instead. The class at the end forwards to these functions with its own drive and
 * calendar.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordSnapshot.h"

#include "VelmoraTrovik/sessions/archive/LongSessionMarkdownExporter.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveLock.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordDocument.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/CloudDrive.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/RootAccess.h"
#include "VelmoraBase/hash/LongSessionStableSHA256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/TextTrimming.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace velmora::LongSessionRecordArchive {

namespace {

QString sectionHash(const QString& text)
{
    // The prefix has to match the one section hashes are made with, or no title would equal the
    // stored one.
    return LongSessionStableSHA256::hexDigest(QStringLiteral("value:") + text);
}

QString markerLine(const QString& sessionID)
{
    return QStringLiteral("\n\n<!-- velmora-session:") + sessionID + QStringLiteral(" -->\n");
}

// The section hashes of a body the exporter renders, read back as a record.
std::optional<LongSessionRecordDocument::SectionHashes> renderedHashes(const QString& sessionID,
    const QString& title, const std::optional<QString>& overview,
    const QList<LongSessionInsightItem>& insights, const QString& rawText)
{
    // Hashing the values directly would miss what rendering and parsing do to a section's text.
    // The marker is appended because the parser is asked for a record of this session.
    const QString text = LongSessionMarkdownExporter::document(
                             title, overview, insights, QString(), rawText, AppLanguage::en)
        + markerLine(sessionID);
    const auto parsed = LongSessionRecordDocument::parse(text, sessionID);
    if (!parsed)
        return std::nullopt;
    return parsed->sectionHashes();
}

std::optional<PresentationSnapshot> checkedSnapshot(
    const LongSessionRecordPresentationSource::Request& request, bool readWithoutLock,
    const CloudDrive& drive)
{
    const std::optional<QUuid> uuid
        = UuidText::parse(QFileInfo(CanonicalPath::standardized(request.sessionDirectory)).fileName());
    if (!uuid)
        return std::nullopt;
    const QString sessionID = UuidText::format(*uuid);
    const auto state = loadState(request.sessionDirectory);
    if (!state || !state->contentSHA256)
        return std::nullopt;
    // Snapshot and state are loaded separately; the shared document hash ties both to the same
    // record text.
    const auto snapshot = loadPresentationSnapshot(request.sessionDirectory);
    if (!snapshot || snapshot->documentSHA256 != *state->contentSHA256)
        return std::nullopt;
    // Has to stand before the read below, since opening a record that is still in the cloud could
    // start a download. A drive without a status function skips the test.
    if (readWithoutLock && drive.downloadStatus
        && drive.downloadStatus(state->filePath) == CloudDownloadStatus::notDownloaded)
        return std::nullopt;

    // The hash covers the decoded text written back as UTF-8, in lower-case hex, so the stored
    // hash must be made the same way. An outside edit to the text ends here with no snapshot.
    const auto text = readIdentityDocument(state->filePath);
    if (!text
        || QString::fromLatin1(QCryptographicHash::hash(text->toUtf8(), QCryptographicHash::Sha256).toHex())
            != *state->contentSHA256)
        return std::nullopt;
    const auto document = LongSessionRecordDocument::parse(*text, sessionID);
    if (!document)
        return std::nullopt;

    // These hashes may be absent. Title and insights then go unchecked, while an edited transcript
    // in the request refuses the snapshot.
    const auto& app = state->appSectionSHA256;
    if (request.currentTitle && app) {
        // The title is compared if it changed after the snapshot or less than a second before it.
        // With a snapshot at 12:00:10, a title from 12:00:09.5 gives -500 and is compared; one
        // from 12:00:08 gives -2000 and is not. A missing time counts as changed.
        const bool changedSinceSnapshot = !request.currentTitleUpdatedAt
            || snapshot->synchronizedAt.msecsTo(*request.currentTitleUpdatedAt) > -1000;
        if (changedSinceSnapshot) {
            // A tab or line break between two words compares as a space. An empty title is no
            // reason to refuse.
            const QString title = TextTrimming::splitAtWhiteSpace(*request.currentTitle).join(u' ');
            if (!title.isEmpty() && sectionHash(title) != app->title)
                return std::nullopt;
        }
    }
    if (request.currentEditedRaw) {
        if (!app)
            return std::nullopt;
        // Just the transcript hash is used from this result, so the absent overview and empty
        // insights do not matter.
        const auto hashes
            = renderedHashes(sessionID, snapshot->title, std::nullopt, {}, *request.currentEditedRaw);
        if (!hashes || hashes->raw != app->raw)
            return std::nullopt;
    }
    if (request.currentInsights && app) {
        const LongSessionInsightState& insights = *request.currentInsights;
        const QString summary
            = TextTrimming::trimmedWhitespacesAndNewlines(insights.summary.value_or(QString()));
        // A blank summary is passed as absent, not as an empty overview. The final items win once
        // they are set, even if that list is empty. The transcript is a filler whose hash is not
        // looked at.
        const auto hashes = renderedHashes(sessionID, snapshot->title,
            summary.isEmpty() ? std::nullopt : std::optional<QString>(summary),
            insights.finalItems.value_or(insights.items), QStringLiteral("placeholder"));
        if (!hashes || hashes->overview != app->overview || hashes->insights != app->insights)
            return std::nullopt;
        // The request's insights match what the application last wrote, but the file may hold
        // merged outside edits. The flag stays true only if both sections in the file also have
        // the application's hashes; one edited overview makes it false.
        const LongSessionRecordDocument::SectionHashes shown = document->sectionHashes();
        PresentationSnapshot ownInsights = *snapshot;
        ownInsights.showsSessionInsights = shown.overview == app->overview && shown.insights == app->insights;
        return ownInsights;
    }
    // Without insights or application hashes to compare, the flag keeps its stored value.
    return *snapshot;
}

} // namespace

std::optional<PresentationSnapshot> presentationSnapshot(
    const LongSessionRecordPresentationSource::Request& request, const CloudDrive& drive)
{
    OrderedTimedMutex& synchronization = synchronizationLock();
    if (!request.waitForSynchronizationLock) {
        // The outcome of the try is not tested. If the lock was free it is held during the read,
        // yet the cloud download test still applies because the second argument is true either
        // way.
        std::unique_lock lock(synchronization, std::try_to_lock);
        return checkedSnapshot(request, true, drive);
    }
    // A writer holding the lock is waited for, as long as a read waits for
    // a writer to close its file. The lock is not re-entrant: asked under
    // it (from inside an archive operation), there is nothing to wait for.
    if (synchronization.isHeldByCurrentThread())
        return std::nullopt;
    std::unique_lock lock(synchronization, std::defer_lock);
    if (!lock.try_lock_for(kDefaultWriterPatience))
        return std::nullopt;
    return checkedSnapshot(request, false, drive);
}

QString historyFolderName(const QString& sessionDirectory, const std::optional<QString>& baseDirectory,
    const RecordsRootSources& sources)
{
    const QString stateFile = QDir(sessionDirectory).filePath(stateFileName());
    const auto stateStamp = FileStamp::read(stateFile);
    // Only a state file known to be absent leads to the manifest. A note that has a record, or a
    // state that cannot be read for another reason, goes on to the lookup below.
    if (!stateStamp && stateStamp.error().isNoSuchFile()) {
        const auto bytes = PosixFile::readFile(
            QDir(sessionDirectory).filePath(LongSessionTranscriptStore::manifestFileName()));
        if (bytes) {
            const auto manifest = LongSessionTranscriptStore::Manifest::decode(*bytes);
            if (manifest && manifest->isManualNote.value_or(false))
                return normalizedConfiguredFolderName(manifest->recordFolderName).value_or(QString());
        }
    }
    const auto root = resolvedRecordsRoot(baseDirectory, sources);
    if (!root)
        return untrackedFolderMarker();
    const auto state = loadState(sessionDirectory);
    if (!state)
        return untrackedFolderMarker();
    return historyFolderNameForRecordURL(state->filePath, *root);
}

LongSessionRecordArchivePresentation::LongSessionRecordArchivePresentation(
    const CloudDrive& drive, Calendar calendar)
    : m_drive(drive), m_calendar(std::move(calendar))
{
}

std::optional<LongSessionRecordPresentationSnapshot>
LongSessionRecordArchivePresentation::presentationSnapshot(const Request& request) const
{
    // The qualifier is required: inside the class the bare name finds this member, not the free
    // function.
    return LongSessionRecordArchive::presentationSnapshot(request, m_drive);
}

LongSessionPortableTitleProtection LongSessionRecordArchivePresentation::portableTitleProtection(
    const QString& sessionDirectory, const QStringList& currentTitles,
    const std::optional<QDateTime>& startedAt) const
{
    return LongSessionRecordArchive::portableTitleProtection(
        sessionDirectory, currentTitles, startedAt, m_calendar);
}

} // namespace velmora::LongSessionRecordArchive
