/*
 * Tells from file statuses alone whether a session handed off again would give the record content
 * that is already queued or published. sourceFiles builds the list of paths and statuses,
 * restamped takes the statuses of the same paths again, and unchangedHandOff compares them with
 * the stamp kept in the journal. After a publication, publishedStamp makes the stamp for later
 * comparisons. An empty outer optional means that nothing could be established; an empty inner one
 * is a valid answer.
 */
#include "VelmoraTrovik/recordsync/LongRecordSubmitter.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;

// The files of a session folder that its record content is made from, the
// ones the crash repairs of the store's load read included.
QStringList sessionFileNames()
{
    return { Store::manifestFileName(), Store::rawFileName(), Store::editedRawFileName(),
        Store::pendingEditedRawFileName(), Store::cleanFileName(), Store::continuationJournalFileName(),
        Store::segmentJournalFileName(), LongSessionRecordArchive::stateFileName(),
        LongSessionRecordArchive::presentationFileName(), LongSessionRecordArchive::pendingFirstArchiveFileName() };
}

// The ones a publication of the record writes.
bool writtenByPublication(const QString& path)
{
    // sourceFiles adds absolute paths just for the record file and the two folders above it, so a
    // leading slash marks those; session files are listed by bare name.
    return path.startsWith(u'/') || path == LongSessionRecordArchive::stateFileName()
        || path == LongSessionRecordArchive::presentationFileName()
        || path == LongSessionRecordArchive::pendingFirstArchiveFileName();
}

// "device:inode:size:mtime"; none for a missing file. Fails for any other
// error, so that an unreadable status never matches.
std::optional<std::optional<QString>> statusOf(const QString& path)
{
    const auto stamp = FileStamp::read(path);
    if (!stamp) {
        // A missing file is a status of its own, so a file that appears or vanishes between two
        // stamps makes them differ.
        if (stamp.error().isNoSuchFile())
            return std::optional<QString>();
        return std::nullopt;
    }
    return std::optional<QString>(stamp->identity() + u':' + QString::number(stamp->size) + u':'
        + QString::number(stamp->modificationNs));
}

QString absolute(const QString& sessionDirectory, const QString& path)
{
    return path.startsWith(u'/') ? path : QDir(sessionDirectory).filePath(path);
}

} // namespace

std::optional<QList<LongRecordSubmission::SourceStamp::File>> LongRecordSubmission::sourceFiles(
    const QString& sessionDirectory)
{
    QStringList paths = sessionFileNames();
    // The record file and the folders above it, which say the folder the
    // record is filed under. Its path is in the state, stamped first: a
    // state changed after this read gives another stamp.
    const auto statePath = QDir(sessionDirectory).filePath(LongSessionRecordArchive::stateFileName());
    std::optional<std::optional<QString>> state = statusOf(statePath);
    if (!state)
        return std::nullopt;
    QList<SourceStamp::File> files { { LongSessionRecordArchive::stateFileName(), *state } };
    // Stamped already, before the load: a second, later status would hide a state change made in
    // between.
    paths.removeOne(LongSessionRecordArchive::stateFileName());
    if (*state) {
        if (const auto loaded = LongSessionRecordArchive::loadState(sessionDirectory);
            loaded && !loaded->filePath.isEmpty()) {
            const QString record = CanonicalPath::standardized(loaded->filePath);
            // For a record at /r/A/x this adds /r/A/x, /r/A and /r. Renaming either folder makes
            // the status at the old path differ.
            const QString folder = QFileInfo(record).path();
            paths << record << folder << QFileInfo(folder).path();
        }
    }
    for (const QString& path : paths) {
        const auto status = statusOf(absolute(sessionDirectory, path));
        if (!status)
            return std::nullopt;
        files.append({ path, *status });
    }
    return files;
}

std::optional<QList<LongRecordSubmission::SourceStamp::File>> LongRecordSubmission::restamped(
    const QString& sessionDirectory, const QList<SourceStamp::File>& files)
{
    QList<SourceStamp::File> now;
    now.reserve(files.size());
    // Paths and order are kept as given, so the result can be compared with the old list as a
    // whole. The record's path is not looked up again; a state that names another one shows in the
    // state file's own status.
    for (const SourceStamp::File& file : files) {
        const auto status = statusOf(absolute(sessionDirectory, file.path));
        if (!status)
            return std::nullopt;
        now.append({ file.path, *status });
    }
    return now;
}

std::optional<std::optional<LongRecordSubmitter::Candidate>> LongRecordSubmitter::unchangedHandOff(
    const QString& sessionDirectory, const SessionHandOff& handOff, const std::optional<QString>& fallback)
{
    if (handOff.boundary == Boundary::leaveDocument || handOff.editorOwnsDraft)
        return std::nullopt;
    std::optional<Context> context = handOff.context;
    if (!context) {
        auto captured = Context::capture(m_env.records.roots);
        if (!captured)
            return std::nullopt;
        context = std::move(*captured);
    }
    const std::optional<QString> identity = fileIdentity(sessionDirectory);
    if (!identity)
        return std::nullopt;
    const QString journalKey = key(sessionDirectory);
    std::optional<Candidate> pending;
    {
        // The lock covers the journal read and the restamping, so no other holder of the lock
        // changes the journal between the two.
        std::lock_guard guard(m_lock);
        const auto journal = m_journals.read(journalKey);
        if (!journal || journal->deletionToken || journal->draft)
            return std::nullopt;
        // A pending candidate decides even when it has no stamp: the result is then empty and the
        // test below gives up, without falling back to the published stamp.
        const std::optional<SourceStamp>& last
            = journal->pending ? journal->pending->sourceStamp : journal->lastPublishedStamp;
        if (!last || last->sessionIdentity != *identity || last->fallbackFolderName != fallback
            || last->language != AppLanguage(handOff.language)
            || last->preferredLanguages != handOff.preferredLanguages || last->context != *context)
            return std::nullopt;
        const auto files = LongRecordSubmission::restamped(sessionDirectory, last->files);
        if (!files || *files != last->files)
            return std::nullopt;
        pending = journal->pending;
    }
    // As the same content queued again would: a pending candidate is tried
    // again unless its drain is running.
    if (pending)
        m_queue.resume(journalKey);
    // An empty pending still fills the outer optional: unchanged, with nothing waiting. A
    // candidate means unchanged but not yet published.
    return pending;
}

std::optional<LongRecordSubmission::SourceStamp> LongRecordSubmission::publishedStamp(const Candidate& candidate)
{
    if (!candidate.sourceStamp)
        return std::nullopt;
    const QString& directory = candidate.content.sessionDirectory;
    auto files = sourceFiles(directory);
    if (!files)
        return std::nullopt;
    const auto ownFiles = [](const QList<SourceStamp::File>& all) {
        QList<SourceStamp::File> own;
        for (const SourceStamp::File& file : all) {
            if (!writtenByPublication(file.path))
                own.append(file);
        }
        return own;
    };
    // State, presentation and record may differ after a publication. Another difference, say a
    // manifest grown from 100 to 120 bytes, means the session moved on since the candidate was
    // made, and the fresh files must not be stamped as published.
    if (ownFiles(*files) != ownFiles(candidate.sourceStamp->files))
        return std::nullopt;
    SourceStamp stamp = *candidate.sourceStamp;
    stamp.files = std::move(*files);
    return stamp;
}

} // namespace velmora
