// The set-up of an imported file off the main thread: the session's own
// copy of the source, read where it is or through a private copy, its
// length and its slices, and what a failure for lack of room needs.

#include "VelmoraTrovik/longsession/LongSessionFileImportPreparation.h"

#include "VelmoraBase/audio/MediaReader.h"
#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraTrovik/longsession/LongSessionFileAudioSlicer.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionImportTypes.h"
#include "VelmoraTrovik/sessions/store/LongSessionL10n.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {

namespace {

constexpr double kSliceTargetSeconds = LongSessionFileAudioSlicer::kImportSliceTargetSeconds;
const QString kSegmentsFolderName = QStringLiteral("segments");
const QString kImportCopyPrefix = QStringLiteral("velmora-import-");

// Reads the gate's receipt for materializeImportAudio: removed, missing and trashed all mean that
// nothing stands at the path, so a new file can take the name. Every other outcome counts as still
// occupied.
bool leavesPathFree(const ExecuteSafetyGate::Receipt& receipt)
{
    using Kind = ExecuteSafetyGate::Outcome::Kind;
    const Kind kind = receipt.outcome.kind;
    return kind == Kind::removed || kind == Kind::missing || kind == Kind::trashed;
}

} // namespace

QString errorDomain(const LongSessionFileImportPreparation::ImportAudioError&)
{
    return LongSessionFileImportPreparation::ImportAudioError::kDomain;
}

int errorCode(const LongSessionFileImportPreparation::ImportAudioError& error)
{
    // The enum's numbers are the codes reported, 1 for sourceUnavailable and 2 for staleCopyKept,
    // so renumbering the enum changes what callers see.
    return int(error.code);
}

QString errorMessage(const LongSessionFileImportPreparation::ImportAudioError& error, AppLanguage)
{
    switch (error.code) {
    case LongSessionFileImportPreparation::ImportAudioError::Code::sourceUnavailable:
        return QStringLiteral("文件不存在或无权访问（请改用「点击选择」）");
    // Falls out to the last return, which also gives a value outside the enum a text.
    case LongSessionFileImportPreparation::ImportAudioError::Code::staleCopyKept:
        break;
    }
    return QStringLiteral("无法清理导入临时文件");
}

Result<LongSessionFileImportPreparation::PreparedFileImport>
LongSessionFileImportPreparation::prepareFileImport(const QString& sourceURL,
    const LongSessionTranscriptStore& store, const QString& workFolder, GateFileManager& files,
    const CancellationToken& cancel)
{
    // Cancellation is polled between the blocking steps. This first check comes before anything is
    // written, so a run cancelled by now leaves no file.
    if (cancel.isCancelled())
        return std::unexpected(Error::cancelled());
    const AtomicFaultHook& faultHook = store.environment().faultHook;
    // A regular file this process can read is read where it is: the
    // session's own copy is made from it at once, and the slices are cut
    // from that copy in one decoding pass, so a crash while slicing leaves a
    // session that can be resumed. Anything else is first copied aside.
    struct CopyRemoval {
        GateFileManager& files;
        QString folder;
        // Set only once a private copy exists. While it is empty remove() does nothing, so a
        // source read in place is never deleted here.
        std::optional<QString> path;
        void remove()
        {
            if (path)
                (void)ExecuteSafetyGate::removePermanently(*path, files, folder);
            // Makes a second call harmless: the explicit removal below is followed by the
            // destructor's on return.
            path.reset();
        }
        ~CopyRemoval() { remove(); }
    } removal { files, workFolder, std::nullopt };
    QString readFrom = sourceURL;
    if (!isReadableRegularFile(sourceURL)) {
        const Result<QString> copy = materializeImportAudio(sourceURL, workFolder, files);
        if (!copy)
            return std::unexpected(copy.error());
        // Handed to the guard before the next cancel check, so that return, or a failed
        // persistSourceAudio, still removes the copy.
        removal.path = *copy;
        readFrom = *copy;
        if (cancel.isCancelled())
            return std::unexpected(Error::cancelled());
    }
    const Result<QString> local = store.persistSourceAudio(readFrom);
    if (!local)
        return std::unexpected(local.error());
    // The session now has its own copy, so the private one goes before slicing starts and does not
    // take up room beside the slices.
    removal.remove();

    if (cancel.isCancelled())
        return std::unexpected(Error::cancelled());
    // Measured on the session's copy. An unreadable length becomes 0 and the import goes on.
    const double duration = audioDurationSeconds(*local).value_or(0);
    const QString segments = PosixFile::join(store.directory(), kSegmentsFolderName);
    Result<QList<LongSessionFileSlice>> slices
        = LongSessionFileAudioSlicer::slice(*local, segments, kSliceTargetSeconds, files, cancel, faultHook);
    // A cancel that arrives after the last slice was cut would otherwise pass as success; as an
    // error it goes through the same clean-up as a failed slicing.
    if (slices && cancel.isCancelled())
        slices = std::unexpected(Error::cancelled());
    if (!slices) {
        // Empties the whole segments folder, not just what this call wrote, so the session must
        // not hold older slices. The session's copy of the source stays, and the slicer's error is
        // the one returned, whatever the removals do.
        if (const auto entries = longsession_store::directoryEntries(segments)) {
            for (const QString& name : *entries)
                (void)ExecuteSafetyGate::removePermanently(PosixFile::join(segments, name), files);
        }
        return std::unexpected(slices.error());
    }
    return PreparedFileImport { *local, duration, std::move(*slices) };
}

bool LongSessionFileImportPreparation::isReadableRegularFile(const QString& path)
{
    struct stat info { };
    // stat follows symbolic links, so a link to a regular file passes. A folder, pipe or device
    // fails, and prepareFileImport then takes the way through a private copy.
    if (::stat(PosixFile::encode(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(PosixFile::encode(path).constData(), R_OK) == 0;
}

std::optional<LongSessionFileImportPreparation::DiskShortfall>
LongSessionFileImportPreparation::importDiskShortfall(
    const Error& error, const QString& sourceURL, const QString& sessionsBase)
{
    const FileError* file = error.as<FileError>();
    if (!file || !file->isOutOfSpace())
        return std::nullopt;
    // The session's copy of the source and its slices as 16 kHz mono 16-bit
    // WAVE files.
    const qint64 source = std::max<qint64>(QFileInfo(sourceURL).size(), 0);
    const double seconds = audioDurationSeconds(sourceURL).value_or(0);
    // Whole seconds rounded up, times the sample rate, times two bytes a sample: 90.5 s counts as
    // 91 s, and 91 * 16000 * 2 gives 2,912,000 bytes. With an unknown length only the source's
    // size is counted.
    const qint64 slices = qint64(std::ceil(seconds)) * LongSessionFileAudioSlicer::kSliceSampleRate * 2;
    return DiskShortfall { source + slices, PosixFile::availableBytes(sessionsBase).value_or(0) };
}

Result<QString> LongSessionFileImportPreparation::materializeImportAudio(
    const QString& source, const QString& workFolder, GateFileManager& files)
{
    if (!QFileInfo::exists(source))
        return std::unexpected(Error(ImportAudioError { ImportAudioError::Code::sourceUnavailable }));
    const QString name = kImportCopyPrefix + UuidText::format(QUuid::createUuid()) + u'.'
        + LongSessionImportTypes::copyExtension(source);
    const QString target = PosixFile::join(workFolder, name);
    // exists() follows links and is false for a dangling one, which would still occupy the name,
    // so links are asked for separately.
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
        if (!leavesPathFree(ExecuteSafetyGate::removePermanently(target, files, workFolder)))
            return std::unexpected(Error(ImportAudioError { ImportAudioError::Code::staleCopyKept }));
    }
    // Made 0600 under a staging name and moved into place without replacing.
    if (auto copied = longsession_store::copyFileNoReplace(source, workFolder, name, {}); !copied)
        return std::unexpected(Error(copied.error()));
    // The caller owns the copy from here and has to remove it; prepareFileImport does so through
    // its guard.
    return target;
}

std::optional<double> LongSessionFileImportPreparation::audioDurationSeconds(const QString& path)
{
    auto asset = MediaReader::open(path);
    if (!asset)
        return std::nullopt;
    // The token is a fresh one, so measuring does not stop when the import is cancelled.
    const Result<std::optional<double>> duration = (*asset)->durationSeconds(CancellationToken());
    // Three layers are checked in turn: a failed read, a length the reader does not know, and a
    // value that is no usable length (NaN, infinite, zero or negative). Each gives none.
    if (!duration || !*duration || !std::isfinite(**duration) || **duration <= 0)
        return std::nullopt;
    return **duration;
}

std::optional<LongSessionFileImportPreparation::DiskShortfall>
LongSessionFileImportPreparation::storeDiskShortfall(const Error& error, const QString& directory)
{
    const FileError* file = error.as<FileError>();
    if (!file || !file->isOutOfSpace())
        return std::nullopt;
    // Added on top of the two files' sizes: a manifest of 200,000 bytes and a transcript of
    // 300,000 give a need of 1,500,000. A file that does not exist yet counts as 0.
    constexpr qint64 kMargin = 1'000'000;
    qint64 files = 0;
    for (const QString& name :
        { LongSessionTranscriptStore::manifestFileName(), LongSessionTranscriptStore::rawFileName() })
        files += std::max<qint64>(QFileInfo(PosixFile::join(directory, name)).size(), 0);
    return DiskShortfall { files + kMargin, PosixFile::availableBytes(directory).value_or(0) };
}

LongSessionMessage LongSessionFileImportPreparation::storeWriteFailureMessage(
    const Error& error, const QString& directory)
{
    if (const auto shortfall = storeDiskShortfall(error, directory))
        return LongSessionMessage::of<&LongSessionL10n::errTranscriptDiskFull>(
            shortfall->neededBytes, shortfall->availableBytes);
    // The detail is the error's English text whatever the interface language; only the disk-full
    // case above carries byte counts.
    return LongSessionMessage::of<&LongSessionL10n::errCreateRecord>(error.message(AppLanguage::en));
}

} // namespace velmora
