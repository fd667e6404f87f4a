#pragma once

#include "VelmoraTrovik/sessions/archive/LongSessionRecordArchiveState.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordRoot.h"
#include "VelmoraTrovik/sessions/store/LongSessionRecordPresentation.h"

#include "VelmoraBase/dates/Calendar.h"

#include <QString>

#include <optional>

namespace velmora {
struct CloudDrive;
}

// Two read-only questions about a session's record, asked by many screens:
// what its record file shows now (the snapshot the archive stored when it
// last wrote, adopted or merged the file), and which record folder the
// record belongs to. Neither fails; a problem is no snapshot, or the
// untracked folder name.
namespace velmora::LongSessionRecordArchive {

// The stored snapshot, only while it still describes the record file on
// disk (same content hash, the session's own well-formed record) and the
// application's title, edited transcript and insights given in the request
// are still those it last wrote there. With `waitForSynchronizationLock` a
// held synchronization lock is waited for up to the writer patience (the
// wait a read gives a writer that has its file open), after which, or when
// the holder is this very thread (the lock is not recursive), there is
// nothing; without it the lock is only tried, the files are read anyway and
// the hash checks refuse a half-replaced pair. A caller that does not wait
// never reads a record the cloud drive has not downloaded.
std::optional<PresentationSnapshot> presentationSnapshot(
    const LongSessionRecordPresentationSource::Request& request, const CloudDrive& drive);

// The record folder of the session's record: a manual note without a record
// answers its manifest's folder (the empty name when it has none); else the
// folder that holds the record named by "record-archive.json" in the root
// (resolved from `baseDirectory` and the sources), the empty name for the
// default area, or the untracked name when there is no record, no root, or
// the record lies outside it or in a reserved folder. Takes no lock.
QString historyFolderName(const QString& sessionDirectory, const std::optional<QString>& baseDirectory,
    const RecordsRootSources& sources);

// The archive's answer to the long-session store. The drive must outlive it.
class LongSessionRecordArchivePresentation final : public LongSessionRecordPresentationSource {
public:
    LongSessionRecordArchivePresentation(const CloudDrive& drive, Calendar calendar);
    LongSessionRecordArchivePresentation(const CloudDrive&& drive, Calendar calendar)
        = delete;

    std::optional<LongSessionRecordPresentationSnapshot> presentationSnapshot(
        const Request& request) const override;
    LongSessionPortableTitleProtection portableTitleProtection(const QString& sessionDirectory,
        const QStringList& currentTitles, const std::optional<QDateTime>& startedAt) const override;

private:
    const CloudDrive& m_drive;
    const Calendar m_calendar;
};

} // namespace velmora::LongSessionRecordArchive
