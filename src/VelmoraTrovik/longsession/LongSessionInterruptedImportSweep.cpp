// What a crash in the middle of an import or a recording leaves behind,
// tidied at the next start: private copies of imported files in the work
// folder, session folders of imports that never got a slice recognised, and
// live recordings never closed, which get their duration and status. A folder that holds
// the session's own copy of the source can still be transcribed and stays
// for a resume (the history lists it as interrupted); one without goes
// through the deletion gate. Whatever stays is a folder the history lists.

#include "VelmoraTrovik/longsession/LongSessionInterruptedImportSweep.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;

const QString kImportCopyPrefix = QStringLiteral("velmora-import-");
const QString kSegmentsFolderName = QStringLiteral("segments");

// A private copy, or the staging file a copy was being written to.
bool isImportCopyName(const QString& name)
{
    if (name.startsWith(kImportCopyPrefix))
        return true;
    return AtomicFile::isStagingName(name) && QStringView(name).sliced(1).startsWith(kImportCopyPrefix);
}

bool hasRecordArchive(const QString& directory)
{
    QFile archive(QDir(directory).filePath(QStringLiteral("record-archive.json")));
    return archive.open(QIODevice::ReadOnly) && QJsonDocument::fromJson(archive.readAll()).isObject();
}

// A live recording a crash left open: never closed, and not being
// continued (a continuation has its own repair).
bool isCrashedLiveRecording(const Store::Manifest& manifest)
{
    return !manifest.terminal && manifest.liveAudioSourceRaw && !manifest.isManualNote.value_or(false)
        && !manifest.endedAt;
}

// How long it recorded: to the latest moment any of its records knows.
std::pair<QDateTime, double> recordedUntil(const Store::Manifest& manifest)
{
    QDateTime last = manifest.updatedAt;
    for (const Store::SegmentRecord& segment : manifest.segments) {
        for (const QDateTime& moment : { segment.completedAt.value_or(QDateTime()), segment.queuedAt })
            if (moment.isValid() && moment > last)
                last = moment;
    }
    const double seconds = std::max<double>(0, double(manifest.startedAt.msecsTo(last)) / 1000.0);
    return { last, seconds };
}

// An import (no live audio source, no note, never continued) that is still
// open and has no recognised slice.
bool isUnrecognisedOpenImport(const Store::Manifest& manifest)
{
    if (manifest.terminal || manifest.liveAudioSourceRaw || manifest.isManualNote.value_or(false)
        || manifest.recordingBatches || manifest.rawCharacterCount > 0 || manifest.rawEditedAt)
        return false;
    return std::none_of(manifest.segments.cbegin(), manifest.segments.cend(),
        [](const Store::SegmentRecord& segment) { return segment.isAcceptable(); });
}

} // namespace

LongSessionInterruptedImportSweep LongSessionInterruptedImportSweep::sweep(const QString& workFolder,
    const QString& sessionsBase, const LongSessionTranscriptStore::Environment& env,
    const std::optional<QString>& keptDirectory)
{
    LongSessionInterruptedImportSweep sweep;
    GateFileManager& files = env.files;

    if (!workFolder.isEmpty()) {
        if (const auto names = longsession_store::directoryEntries(workFolder)) {
            for (const QString& name : *names) {
                if (!isImportCopyName(name))
                    continue;
                const ExecuteSafetyGate::Receipt receipt = ExecuteSafetyGate::removePermanently(
                    PosixFile::join(workFolder, name), files, workFolder);
                if (receipt.outcome.kind == ExecuteSafetyGate::Outcome::Kind::removed)
                    ++sweep.copiesRemoved;
            }
        }
    }

    const auto sessions = longsession_store::directoryEntries(sessionsBase);
    if (!sessions)
        return sweep;
    const QString kept = keptDirectory ? CanonicalPath::resolved(*keptDirectory) : QString();
    for (const QString& name : *sessions) {
        if (!UuidText::parse(name))
            continue;
        const QString directory = PosixFile::join(sessionsBase, name);
        if (!QFileInfo(directory).isDir() || QFileInfo(directory).isSymLink()
            || !QFileInfo::exists(PosixFile::join(directory, Store::manifestFileName()))
            || QFileInfo::exists(PosixFile::join(directory, Store::continuationJournalFileName())))
            continue;
        if (!kept.isEmpty() && CanonicalPath::resolved(directory) == kept)
            continue;
        // Loading finishes an interrupted write first.
        const Store store(directory, env);
        const Result<Store::Manifest> manifest = store.load();
        if (manifest && isCrashedLiveRecording(*manifest)) {
            // Closed as a stop would have closed it; a segment the crash cut
            // off stays attached with its audio, so the session is
            // incomplete until it is recognised.
            const bool unfinished = std::any_of(manifest->segments.cbegin(), manifest->segments.cend(),
                [](const Store::SegmentRecord& segment) { return !segment.isAcceptable(); });
            const auto [endedAt, seconds] = recordedUntil(*manifest);
            if (store.markTerminal(endedAt, seconds, manifest->rawCharacterCount,
                    unfinished ? QStringLiteral("incomplete") : QStringLiteral("complete")))
                sweep.liveClosed.append(directory);
            continue;
        }
        if (!manifest || !isUnrecognisedOpenImport(*manifest) || hasRecordArchive(directory))
            continue;

        if (Store::findSourceAudioURL(directory)) {
            // A resume cuts the source again; slice files no record names
            // are never read.
            QSet<QString> named;
            for (const Store::SegmentRecord& segment : manifest->segments) {
                if (segment.audioPath)
                    named.insert(QFileInfo(*segment.audioPath).fileName());
            }
            const QString segments = PosixFile::join(directory, kSegmentsFolderName);
            if (const auto entries = longsession_store::directoryEntries(segments)) {
                for (const QString& entry : *entries) {
                    if (named.contains(entry))
                        continue;
                    const ExecuteSafetyGate::Receipt receipt
                        = ExecuteSafetyGate::removePermanently(PosixFile::join(segments, entry), files);
                    if (receipt.outcome.kind == ExecuteSafetyGate::Outcome::Kind::removed)
                        ++sweep.slicesRemoved;
                }
            }
            sweep.resumable.append(directory);
            continue;
        }

        const Result<ExecuteSafetyGate::WorkDirectory> claim = ExecuteSafetyGate::claimWorkDirectory(
            directory, ExecuteSafetyGate::WorkDirectoryPurpose::emptyImport, sessionsBase, files);
        if (claim && ExecuteSafetyGate::removeClaimedWorkDirectory(*claim, files)) {
            ++sweep.foldersRemoved;
            continue;
        }
        // The gate kept it: closed as failed it is an ordinary stopped
        // import, never one that looks as if it still ran.
        (void)store.markTerminal(env.clock.wallNow(), manifest->durationSeconds, 0, QStringLiteral("failed"));
        sweep.closed.append(directory);
    }
    return sweep;
}

} // namespace velmora
