// The live segment journal: every segment record is on disk as soon as its
// outcome is shown, and a crash leaves neither a shown segment nor captured
// audio behind in the work folder.

#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionKeptSegmentAudio.h"
#include "VelmoraTrovik/sessions/store/LongSessionSegmentRecord.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include "VelmoraBase/concurrency/OrderedMutex.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/JsonLinesFile.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/json/JsonValue.h"
#include "VelmoraBase/log/Trovlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora {

using Store = LongSessionTranscriptStore;

namespace {

// Set while the journal's own repair merges its records, so the load inside
// that merge does not start the repair again.
thread_local bool t_replayingSegmentJournal = false;

// These names are the stored format of a journal line: a capture line holds a work folder and a
// file prefix, a segment line a record and, when given, its work file. The writers and
// decodeJournal share them, so a changed name would make the lines of a journal already on disk
// unreadable.
const QString kCaptureKey = QStringLiteral("capture");
const QString kSegmentKey = QStringLiteral("segment");
const QString kSegmentFileKey = QStringLiteral("segmentFile");
const QString kWorkFolderKey = QStringLiteral("workFolder");
const QString kPrefixKey = QStringLiteral("segmentFilePrefix");

// Needs four readable bytes. Each goes through quint8 first, because a plain char may be signed
// and a byte from 0x80 up would otherwise spread its sign over the higher bits. The bytes 10 02 00
// 00 give 0x0210, which is 528.
quint32 littleEndian32(const char* bytes)
{
    quint32 value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

QByteArray littleEndianBytes(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char((value >> (8 * i)) & 0xFF);
    return bytes;
}

// Gives a WAVE file cut off by a crash the sizes of what it holds: the
// "data" chunk runs to the last whole frame of the file. Returns the bytes
// of audio, or none when the file is not a WAVE file this can mend.
std::optional<qint64> repairWavHeader(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return std::nullopt;
    const qint64 size = file.size();
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return std::nullopt;
    // The chunks start after the 12 bytes of "RIFF", size and "WAVE". The frame size stays 1 until
    // a "fmt " chunk gives another, so a "data" chunk met first is cut at no frame boundary.
    qint64 offset = 12;
    quint32 blockAlign = 1;
    while (offset + 8 <= size) {
        if (!file.seek(offset))
            return std::nullopt;
        const QByteArray chunk = file.read(8);
        if (chunk.size() < 8)
            return std::nullopt;
        const QByteArray id = chunk.left(4);
        // The stored size serves only to step over chunks in front of "data". The size stored for
        // "data" itself is never used, since a cut-off recording need not have written its final
        // value.
        const qint64 chunkSize = littleEndian32(chunk.constData() + 4);
        if (id == "fmt ") {
            const QByteArray format = file.read(16);
            if (format.size() < 16)
                return std::nullopt;
            // Bytes 12 and 13 of the format are the size of one frame over all channels. A stored
            // 0 is raised to 1, because the value is a divisor below.
            blockAlign = std::max<quint32>(1, quint8(format[12]) | (quint32(quint8(format[13])) << 8));
        } else if (id == "data") {
            const qint64 start = offset + 8;
            // The division drops a frame that was only partly written. With audio starting at byte
            // 44, a file of 1047 bytes and frames of 2 bytes, 1003 bytes remain and 1002 are kept.
            // The upper bound keeps both sizes written below within 32 bits.
            const qint64 audio
                = std::min<qint64>((size - start) / blockAlign * blockAlign, 0xFFFFFFFFll - start);
            if (!file.seek(offset + 4) || file.write(littleEndianBytes(quint32(audio))) != 4)
                return std::nullopt;
            // The RIFF size counts everything after its own first 8 bytes: in the example above 44
            // + 1002 - 8 = 1038.
            if (!file.seek(4) || file.write(littleEndianBytes(quint32(start + audio - 8))) != 4)
                return std::nullopt;
            // The file is cut to the sizes just written, so the header and the length agree: 1046
            // bytes in the example.
            if (!file.resize(start + audio) || !file.flush())
                return std::nullopt;
            return audio;
        }
        // RIFF chunks are padded to an even length and the pad byte is not in the stored size: a
        // chunk of 5 bytes moves the offset by 8 + 5 + 1 = 14.
        offset += 8 + chunkSize + (chunkSize & 1);
    }
    return std::nullopt;
}

// What one pass over the journal yields, with paths made absolute so that recovery can compare
// them as strings with the files it finds in the work folders.
struct JournalContent {
    QList<Store::SegmentRecord> records;
    // Work files whose outcome a decoded record already holds. Recovery deletes them once the
    // records are stored, unless keptFiles names them too.
    QSet<QString> segmentFiles;
    // Work files a record keeps as its audio: left where they are.
    QSet<QString> keptFiles;
    QList<std::pair<QString, QString>> captures; // work folder, file prefix
};

// Sorts the journal lines into captures and segment records. A line that fits neither is skipped
// rather than failing the whole journal, so one bad line does not cost the others. The same
// capture listed twice counts once, or its folder would be searched twice.
JournalContent decodeJournal(const QByteArray& bytes)
{
    JournalContent content;
    for (const JsonLinesRecord& line : JsonLinesFile::parse(bytes).records) {
        const QJsonObject capture = line.object.value(kCaptureKey).toObject();
        if (!capture.isEmpty()) {
            const std::pair<QString, QString> entry { capture.value(kWorkFolderKey).toString(),
                capture.value(kPrefixKey).toString() };
            // Only the segment files of a live capture are ever settled.
            if (!entry.first.isEmpty() && entry.second.startsWith(LongSessionKeptSegmentAudio::liveSegmentFilePrefix())
                && !entry.second.contains(QLatin1Char('/')) && !content.captures.contains(entry))
                content.captures.append(entry);
            continue;
        }
        auto record = Store::SegmentRecord::fromJson(JsonReader(line.object.value(kSegmentKey).toObject()));
        // The work file of an unreadable record is not noted either, so recovery treats that file
        // as an interrupted segment and attaches its audio instead of deleting it.
        if (!record)
            continue;
        if (record->audioPath)
            content.keptFiles.insert(QFileInfo(*record->audioPath).absoluteFilePath());
        content.records.append(std::move(*record));
        const QString file = line.object.value(kSegmentFileKey).toString();
        if (!file.isEmpty())
            content.segmentFiles.insert(QFileInfo(file).absoluteFilePath());
    }
    return content;
}

} // namespace

QString Store::segmentJournalURL() const
{
    return pathOf(segmentJournalFileName());
}

// Takes over the descriptor that holds the file lock, so the lock lasts as long as this object or
// until close. Only the address of the environment is kept, so the environment must outlive the
// journal.
Store::SegmentJournal::SegmentJournal(const LongSessionTranscriptStore& store, UniqueFd locked)
    : m_directory(store.directory()), m_environment(&store.environment()), m_locked(std::move(locked))
{
}

Store Store::SegmentJournal::store() const
{
    return Store(m_directory, *m_environment);
}

// Writes one segment line. The work file is named only when the caller passes it; without that
// name, recovery would take a file still in the work folder for an interrupted segment and attach
// it a second time.
Result<void> Store::SegmentJournal::append(
    const SegmentRecord& record, const std::optional<QString>& segmentFile) const
{
    const auto encoded = record.toJson();
    if (!encoded)
        return std::unexpected(Error(encoded.error()));
    QJsonObject line;
    line.insert(kSegmentKey, encoded->toQJsonValue());
    if (segmentFile)
        line.insert(kSegmentFileKey, *segmentFile);
    if (auto appended = JsonLinesFile::append(store().segmentJournalURL(), line, true); !appended)
        return std::unexpected(Error(appended.error()));
    return {};
}

// Ends a recording in good order by removing its journal, so that the next open has nothing to
// recover. It does not store the records itself, so they must be in the manifest before this call.
Result<void> Store::SegmentJournal::close()
{
    std::lock_guard lock(continuationTransactionLock());
    const QString path = store().segmentJournalURL();
    auto bytes = PosixFile::readFile(path);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    auto removed = ExecuteSafetyGate::removeVerifiedWorkFile(
        path, *bytes, { ExecuteSafetyGate::WorkFilePurpose::Kind::segmentJournal, {} }, m_environment->files);
    if (!removed)
        return std::unexpected(removed.error());
    // The file lock goes only after the journal is gone. Released earlier, it would let a recovery
    // running elsewhere replay a journal that is just being closed. When the removal fails, the
    // lock stays held and close can be called again.
    m_locked = UniqueFd();
    return {};
}

// Copies a segment's audio from the work folder to the place its index has in the session folder.
// Returns that path, or none when the audio could not be kept; a failure here is not an error for
// the caller.
std::optional<QString> Store::keepSegmentAudio(const QString& segmentPath, int index) const
{
    const QString target = LongSessionKeptSegmentAudio::path(m_directory, index);
    if (!longsession_store::makePrivateDirectories(QFileInfo(target).absolutePath()))
        return std::nullopt;
    if (longsession_store::itemExists(target)) {
        const ExecuteSafetyGate::Receipt receipt
            = ExecuteSafetyGate::removePermanently(target, m_environment->files, m_directory);
        // Whether the old file is gone is asked of the file system; the receipt only supplies the
        // outcome for the log. While the old file stays, nothing is written, so the index cannot
        // end up pointing at another segment's audio.
        if (longsession_store::itemExists(target)) {
            TROVLOG_WARNING(Trovlog::session(),
                "LongSessionStore: an earlier kept segment stays outcome=%{public}s", receipt.outcome.name());
            return std::nullopt;
        }
    }
    if (auto kept = LongSessionKeptSegmentAudio::write(segmentPath, target, m_environment->faultHook); !kept) {
        // The work file stays the segment's audio.
        const FileError* file = kept.error().as<FileError>();
        if (file && file->isOutOfSpace())
            TROVLOG_ERROR(Trovlog::session(),
                "LongSessionStore: a segment's audio was not kept: disk full need=%ld available=%ld",
                qint64(QFileInfo(segmentPath).size()),
                PosixFile::availableBytes(m_directory).value_or(0));
        return std::nullopt;
    }
    return target;
}

// Starts the journal of one recording: settles an earlier journal, takes the file lock, writes the
// capture line, then hands out the journal. The capture line comes before any segment line,
// because recovery finds unrecorded audio only through the folder and prefix it names.
Result<std::shared_ptr<Store::SegmentJournal>> Store::openSegmentJournal(
    const QString& workFolder, const QString& segmentFilePrefix) const
{
    std::lock_guard lock(continuationTransactionLock());
    if (auto created = createDirectory(); !created)
        return std::unexpected(created.error());
    // What a crash left is settled first, so that this recording starts clean.
    if (exists(segmentJournalFileName())) {
        if (auto recovered = recoverSegmentJournal(); !recovered)
            return std::unexpected(recovered.error());
    }
    const QString path = segmentJournalURL();
    // Lines are appended through the path, while this descriptor is there to carry the lock.
    // O_NOFOLLOW refuses a symbolic link in the journal's place, and mode 0600 keeps a new file to
    // its owner.
    UniqueFd fd(::open(
        PosixFile::encode(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd)
        return std::unexpected(Error(FileError::posix(errno, path)));
    // LOCK_NB makes a second recording of the same session fail at once instead of waiting. It
    // gets here because recovery above returns success when the lock is held elsewhere.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(Error(FileError::posix(errno, path)));
    QJsonObject capture;
    capture.insert(kWorkFolderKey, QFileInfo(workFolder).absoluteFilePath());
    capture.insert(kPrefixKey, segmentFilePrefix);
    QJsonObject line;
    line.insert(kCaptureKey, capture);
    if (auto appended = JsonLinesFile::append(path, line, true); !appended)
        return std::unexpected(Error(appended.error()));
    return std::make_shared<SegmentJournal>(*this, std::move(fd));
}

// Replays a journal left by a crash: its records and any unrecorded audio go into the manifest,
// then the work files are deleted, then the journal. Each deletion waits for what it depends on,
// so a stop in between leaves the journal to be replayed. openSegmentJournal calls this with the
// transaction lock already held, so that lock must admit the same thread twice.
Result<void> Store::recoverSegmentJournal() const
{
    if (t_replayingSegmentJournal)
        return {};
    std::lock_guard lock(continuationTransactionLock());
    const QString path = segmentJournalURL();
    UniqueFd fd(::open(PosixFile::encode(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // No journal means there is nothing to settle, which counts as success. Any other failure to
    // open it is reported.
    if (!fd)
        return errno == ENOENT ? Result<void> {} : std::unexpected(Error(FileError::posix(errno, path)));
    // Its recording still runs and writes the records itself.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return {};
    auto bytes = PosixFile::readFile(path);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    const JournalContent content = decodeJournal(*bytes);
    Result<Manifest> manifest = readManifest();
    if (!manifest)
        return std::unexpected(manifest.error());

    // New segments are numbered above both the manifest and the journal. If the manifest ends at
    // index 4 and the journal at 6, next becomes 7 and the first attached file gets 7. Looking at
    // the manifest alone would give out 5 and overwrite a journal record in the merge.
    int next = 0;
    for (const SegmentRecord& segment : manifest->segments)
        next = std::max(next, segment.index + 1);
    for (const SegmentRecord& segment : content.records)
        next = std::max(next, segment.index + 1);

    GateFileManager& files = m_environment->files;
    QList<SegmentRecord> merged = content.records;
    QList<std::pair<QString, QString>> settled; // a recognised segment's file and its folder
    // A segment file that could not be attached keeps the journal for the next load.
    bool unsettled = false;
    for (const auto& [folder, prefix] : content.captures) {
        // Oldest first, so that attached segments keep the order they were recorded in.
        const QFileInfoList found = QDir(folder).entryInfoList(
            { prefix + QStringLiteral("*.wav") }, QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
        for (const QFileInfo& file : found) {
            const QString absolute = file.absoluteFilePath();
            // This test comes first because a record can name the same file as its audio and as
            // its segment file. Settling it would delete audio the record still points to.
            if (content.keptFiles.contains(absolute))
                continue;
            // The outcome is already in a record, so the file needs no new segment, only deletion
            // after the merge.
            if (content.segmentFiles.contains(absolute)) {
                settled.append({ absolute, folder });
                continue;
            }
            const std::optional<qint64> audio = repairWavHeader(absolute);
            if (!audio) {
                TROVLOG_ERROR(
                    Trovlog::session(), "LongSessionStore: an interrupted segment file is not readable");
                unsettled = true;
                continue;
            }
            // A header without a single whole frame holds nothing to keep, so the file goes at
            // once and uses up no index.
            if (*audio == 0) {
                (void)ExecuteSafetyGate::removePermanently(absolute, files, folder);
                continue;
            }
            // A copy an interrupted repair left is never written over.
            int index = next++;
            while (longsession_store::itemExists(LongSessionKeptSegmentAudio::path(m_directory, index)))
                index = next++;
            const QString target = LongSessionKeptSegmentAudio::path(m_directory, index);
            if (auto made = longsession_store::makePrivateDirectories(QFileInfo(target).absolutePath());
                !made)
                return std::unexpected(Error(made.error()));
            if (!LongSessionKeptSegmentAudio::write(absolute, target, m_environment->faultHook)) {
                TROVLOG_ERROR(
                    Trovlog::session(), "LongSessionStore: an interrupted segment could not be kept");
                unsettled = true;
                continue;
            }
            // The attached segment is stored as failed but with its audio, so the recording is
            // kept although no text was recognised for it.
            SegmentRecord record;
            record.index = index;
            record.status = LongSessionSegmentStatus::failed;
            record.error = kInterruptedSegmentError;
            record.validationStatus = QStringLiteral("failed");
            record.audioPath = target;
            record.queuedAt = file.lastModified();
            merged.append(record);
            settled.append({ absolute, folder });
        }
    }

    if (!merged.isEmpty()) {
        // The flag is cleared before the result is looked at. Left set after a failed merge, it
        // would turn off every later recovery on this thread.
        t_replayingSegmentJournal = true;
        const Result<Manifest> written = upsertSegments(merged);
        t_replayingSegmentJournal = false;
        // Returning here leaves the work files and the journal untouched, so the next load can try
        // the whole merge again.
        if (!written)
            return std::unexpected(written.error());
        TROVLOG_INFO(Trovlog::session(),
            "LongSessionStore: segment journal repaired records=%ld attached=%ld",
            qint64(content.records.size()), qint64(merged.size() - content.records.size()));
    }
    // Their records are stored now, so the files in the work folder may go.
    for (const auto& [file, folder] : settled)
        (void)ExecuteSafetyGate::removePermanently(file, files, folder);
    // The records are merged, but some audio was not. The journal stays because its capture line
    // is the only way back to that file; the load itself still succeeds.
    if (unsettled)
        return {};
    auto removed = ExecuteSafetyGate::removeVerifiedWorkFile(
        path, *bytes, { ExecuteSafetyGate::WorkFilePurpose::Kind::segmentJournal, {} }, files);
    if (!removed)
        return std::unexpected(removed.error());
    return {};
}

} // namespace velmora
