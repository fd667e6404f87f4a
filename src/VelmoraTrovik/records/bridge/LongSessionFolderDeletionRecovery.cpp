/*
 * Journals the deletion of a record folder and repairs one that was cut short. prepare() has to
 * run before the folder is touched: it records the identities of the root, the folder and its
 * marker, writes them as a JSON receipt and reads that back. Later, protectedNames() loads the
 * root's receipts, lets restoreMarker() recreate a missing marker for each, and returns the folder
 * names still pending. Both entry points go through load() and stop when it meets a receipt it
 * cannot accept. Objects are compared by device, inode and birth time, since a path alone does not
 * show that the object is still the same one.
 */
#include "VelmoraTrovik/records/bridge/LongSessionFolderDeletionRecovery.h"

#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/DirectoryWalker.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/hash/Sha256.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonWriter.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace velmora {

namespace {

using Recovery = LongSessionFolderDeletionRecovery;

Error fileError(FileErrorCode code, const QString& path = {})
{
    return Error(FileError::make(code, path));
}

// An existence test that tells "nothing there" from "cannot tell".
velmora::Result<bool> exists(const QString& path)
{
    const auto stamp = FileStamp::read(path);
    if (stamp)
        return true;
    if (stamp.error().isNoSuchFile())
        return false;
    return std::unexpected(Error(stamp.error()));
}

// Makes one folder 0700; an existing one is fine.
velmora::Result<void> makePrivateFolder(const QString& path)
{
    // EEXIST is also the answer for a file or a link of that name, so success does not prove that
    // a folder is there. An existing folder keeps its permissions.
    if (::mkdir(PosixFile::encode(path).constData(), 0700) != 0 && errno != EEXIST)
        return std::unexpected(Error(FileError::fromErrno(errno, FileAccess::write, path)));
    return {};
}

// Climbs until it meets an existing parent, then creates folders on the way back down: for
// "/a/b/c" with only "/a" there, b is made before c. The parent of "/" is "/" itself, which ends
// the recursion.
velmora::Result<void> makePrivateFolders(const QString& path)
{
    const QString parent = QFileInfo(path).path();
    if (parent != path) {
        auto there = exists(parent);
        if (!there)
            return std::unexpected(there.error());
        if (!*there) {
            if (auto made = makePrivateFolders(parent); !made)
                return made;
        }
    }
    return makePrivateFolder(path);
}

// Replaces the error with one built from its POSIX code, keeping the path; restoreMarker() uses it
// for failed opens, creates and writes.
Error posixError(const FileError& error)
{
    return Error(FileError::posix(error.posixCode, error.path));
}

// The name is joined to the root, so it has to stay one path component below it: "." would mean
// the root itself and ".." its parent.
bool isSafeFolderName(const QString& name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/');
}

// The operation ID is both the file name and a field in the receipt. loadReceipt() compares the
// two, so a receipt copied under another name is refused.
QString receiptName(const QUuid& operationID)
{
    return UuidText::format(operationID) + QStringLiteral(".json");
}

// One receipt file checked and decoded; corrupt for a size, content or
// validation failure.
velmora::Result<Recovery::Pending> loadReceipt(
    const QString& path, const QString& name, const QString& canonicalRoot)
{
    auto identity = Recovery::Identity::read(path, false);
    if (!identity)
        return std::unexpected(identity.error());
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        return std::unexpected(Error(stamp.error()));
    // A receipt of exactly kReceiptMaxBytes passes. The read below gets the limit as well, since
    // the file can grow between the two steps.
    if (stamp->size > Recovery::kReceiptMaxBytes)
        return std::unexpected(fileError(FileErrorCode::NSFileReadCorruptFileError, path));
    const auto bytes = PosixFile::readFile(path, Recovery::kReceiptMaxBytes);
    if (!bytes)
        return std::unexpected(fileError(FileErrorCode::NSFileReadCorruptFileError, path));
    const auto reader = JsonReader::parse(*bytes);
    if (!reader)
        return std::unexpected(Error(reader.error()));
    auto entry = Recovery::Entry::fromJson(*reader);
    if (!entry)
        return std::unexpected(Error(entry.error()));
    // A receipt must match its own file name, belong to this root and carry the standard marker
    // bytes. A loaded receipt can therefore make restoreMarker() write nothing but the standard
    // marker, and only into a direct child of this root.
    const bool valid = entry->version == 1 && name == receiptName(entry->operationID)
        && entry->rootPath == canonicalRoot && isSafeFolderName(entry->sourceName)
        && entry->markerData == LongSessionRecordArchive::configuredFolderMarkerContent();
    if (!valid)
        return std::unexpected(fileError(FileErrorCode::NSFileReadCorruptFileError, path));
    return Recovery::Pending { std::move(*entry), path, *bytes };
}

bool sameObject(const FileStamp& stamp, const Recovery::Identity& identity)
{
    return Recovery::Identity::of(stamp) == identity;
}

} // namespace

Recovery::Identity Recovery::Identity::of(const FileStamp& stamp)
{
    Identity identity;
    identity.device = stamp.device;
    identity.inode = stamp.inode;
    // Without a known birth time both fields stay 0, and two such objects are told apart by device
    // and inode alone.
    if (stamp.creationNs) {
        // Floor division, so a time before 1970 keeps a positive fraction.
        const qint64 ns = *stamp.creationNs;
        // For example, -1,500,000,000 ns gives -2 seconds here and 500,000,000 nanoseconds on the
        // next line; plain division would give -1 and a negative remainder.
        identity.birthSeconds = ns >= 0 ? ns / 1'000'000'000 : -((-ns + 999'999'999) / 1'000'000'000);
        identity.birthNanos = ns - identity.birthSeconds * 1'000'000'000;
    }
    return identity;
}

velmora::Result<Recovery::Identity> Recovery::Identity::read(const QString& path, bool directory)
{
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        return std::unexpected(Error(stamp.error()));
    if (stamp->kind != (directory ? FileStamp::Kind::directory : FileStamp::Kind::regular))
        return std::unexpected(fileError(FileErrorCode::NSFileReadUnknownError, path));
    return of(*stamp);
}

JsonValue Recovery::Identity::toJson() const
{
    JsonObject object;
    object.append(QStringLiteral("device"), static_cast<qint64>(device));
    object.append(QStringLiteral("inode"), static_cast<qint64>(inode));
    object.append(QStringLiteral("birthSeconds"), birthSeconds);
    object.append(QStringLiteral("birthNanos"), birthNanos);
    return object;
}

JsonReadResult<Recovery::Identity> Recovery::Identity::fromJson(const JsonReader& reader)
{
    Identity identity;
    const auto device = reader.required<qint64>(u"device");
    if (!device)
        return std::unexpected(device.error());
    const auto inode = reader.required<qint64>(u"inode");
    if (!inode)
        return std::unexpected(inode.error());
    const auto seconds = reader.required<qint64>(u"birthSeconds");
    if (!seconds)
        return std::unexpected(seconds.error());
    const auto nanos = reader.required<qint64>(u"birthNanos");
    if (!nanos)
        return std::unexpected(nanos.error());
    // Device and inode are stored as signed numbers and cast back to unsigned below, so a negative
    // value is refused instead of turning into a huge one.
    if (*device < 0 || *inode < 0)
        return std::unexpected(JsonReadError { JsonReadError::Kind::wrongType,
            reader.path().isEmpty() ? QStringLiteral("inode") : reader.path(),
            QStringLiteral("unsigned integer") });
    identity.device = quint64(*device);
    identity.inode = quint64(*inode);
    identity.birthSeconds = *seconds;
    identity.birthNanos = *nanos;
    return identity;
}

JsonValue Recovery::Entry::toJson() const
{
    JsonObject object;
    object.append(QStringLiteral("version"), version);
    object.append(QStringLiteral("operationID"), UuidText::format(operationID));
    object.append(QStringLiteral("rootPath"), rootPath);
    object.append(QStringLiteral("sourceName"), sourceName);
    object.append(QStringLiteral("destinationPath"), destinationPath);
    object.append(QStringLiteral("rootIdentity"), rootIdentity.toJson());
    object.append(QStringLiteral("sourceIdentity"), sourceIdentity.toJson());
    object.append(QStringLiteral("markerIdentity"), markerIdentity.toJson());
    object.append(QStringLiteral("markerData"), QString::fromLatin1(markerData.toBase64()));
    return object;
}

JsonReadResult<Recovery::Entry> Recovery::Entry::fromJson(const JsonReader& reader)
{
    Entry entry;
    const auto version = reader.required<int>(u"version");
    if (!version)
        return std::unexpected(version.error());
    const auto operation = reader.required<QUuid>(u"operationID");
    if (!operation)
        return std::unexpected(operation.error());
    const auto root = reader.required<QString>(u"rootPath");
    if (!root)
        return std::unexpected(root.error());
    const auto source = reader.required<QString>(u"sourceName");
    if (!source)
        return std::unexpected(source.error());
    const auto destination = reader.required<QString>(u"destinationPath");
    if (!destination)
        return std::unexpected(destination.error());
    const auto marker = reader.required<QByteArray>(u"markerData");
    if (!marker)
        return std::unexpected(marker.error());
    const std::pair<const char16_t*, Identity*> identities[] = { { u"rootIdentity", &entry.rootIdentity },
        { u"sourceIdentity", &entry.sourceIdentity }, { u"markerIdentity", &entry.markerIdentity } };
    for (const auto& [key, target] : identities) {
        const auto nested = reader.required<JsonReader>(QStringView(key));
        if (!nested)
            return std::unexpected(nested.error());
        const auto identity = Identity::fromJson(*nested);
        if (!identity)
            return std::unexpected(identity.error());
        *target = *identity;
    }
    entry.version = *version;
    entry.operationID = *operation;
    entry.rootPath = *root;
    entry.sourceName = *source;
    entry.destinationPath = *destination;
    entry.markerData = *marker;
    return entry;
}

QString Recovery::canonicalPath(const QString& path)
{
    return CanonicalPath::resolved(path);
}

QString Recovery::store(const QString& root, const QString& recoveryDirectory)
{
    // Resolving first gives a root reached through a link the same store as the root itself. The
    // digest turns a path of any length, slashes included, into a single folder name.
    return QDir(recoveryDirectory).filePath(Sha256::hexDigest(QStringView(canonicalPath(root))));
}

velmora::Result<QList<Recovery::Pending>> Recovery::load(
    const QString& root, const QString& recoveryDirectory)
{
    // A missing recovery directory or store means that no operation is pending, so the answer is
    // an empty list and not an error. An item of another kind in either place is an error.
    for (const QString& folder : { recoveryDirectory, store(root, recoveryDirectory) }) {
        auto there = exists(folder);
        if (!there)
            return std::unexpected(there.error());
        if (!*there)
            return QList<Pending>();
        if (auto identity = Identity::read(folder, true); !identity)
            return std::unexpected(identity.error());
    }
    const QString storeFolder = store(root, recoveryDirectory);
    DirectoryWalkOptions options;
    options.prune = [](const WalkEntry&) { return true; };
    options.logSkippedNames = false;
    const auto listed = DirectoryWalker::walk(storeFolder, options);
    if (!listed)
        return std::unexpected(Error(listed.error()));
    // A name that is not UTF-8 cannot be a receipt's.
    if (!listed->skipped.empty())
        return std::unexpected(fileError(FileErrorCode::NSFileReadCorruptFileError, storeFolder));
    const QString canonicalRoot = canonicalPath(root);
    QList<Pending> receipts;
    // No partial list is returned: a caller would take the folder of the rejected receipt for one
    // without pending work.
    for (const WalkEntry& item : listed->entries) {
        auto receipt = loadReceipt(QDir(storeFolder).filePath(item.name), item.name, canonicalRoot);
        if (!receipt)
            return std::unexpected(receipt.error());
        receipts.append(std::move(*receipt));
    }
    return receipts;
}

velmora::Result<Recovery::Pending> Recovery::prepare(
    const QString& root, const QString& source, const QString& destination, const QString& recoveryDirectory)
{
    auto pending = load(root, recoveryDirectory);
    if (!pending)
        return std::unexpected(pending.error());
    // Cleaning drops a trailing slash: "/r/A/" yields "A", where fileName() alone would yield an
    // empty name.
    const QString sourceName = QFileInfo(QDir::cleanPath(source)).fileName();
    for (const Pending& receipt : *pending) {
        if (receipt.entry.sourceName == sourceName)
            return std::unexpected(fileError(FileErrorCode::NSFileWriteFileExistsError, receipt.url));
    }

    Entry entry;
    entry.operationID = QUuid::createUuid();
    entry.rootPath = canonicalPath(root);
    entry.sourceName = sourceName;
    entry.destinationPath = canonicalPath(destination);
    entry.markerData = LongSessionRecordArchive::configuredFolderMarkerContent();
    // Only the last part of `source` counts; the folder is looked up directly under the resolved
    // root, whatever parent the caller passed.
    const QString sourceFolder = QDir(entry.rootPath).filePath(sourceName);
    const QString marker
        = QDir(sourceFolder).filePath(LongSessionRecordArchive::configuredFolderMarkerFileName());
    // The flag asks for a folder (true) or a regular file (false). Nothing has been written up to
    // here, so a missing item ends the call without leaving a trace.
    const std::pair<std::pair<QString, bool>, Identity*> reads[] = { { { entry.rootPath, true },
                                                                         &entry.rootIdentity },
        { { sourceFolder, true }, &entry.sourceIdentity }, { { marker, false }, &entry.markerIdentity } };
    for (const auto& [item, target] : reads) {
        auto identity = Identity::read(item.first, item.second);
        if (!identity)
            return std::unexpected(identity.error());
        *target = *identity;
    }
    // An edited marker is not ours to put back.
    const auto markerBytes = PosixFile::readFile(marker, kReceiptMaxBytes);
    if (!markerBytes || *markerBytes != entry.markerData)
        return std::unexpected(fileError(FileErrorCode::NSFileReadCorruptFileError, marker));

    const QString storeFolder = store(root, recoveryDirectory);
    if (auto made = makePrivateFolders(storeFolder); !made)
        return std::unexpected(made.error());
    // Creating the folders accepts whatever already has the name, so the kind is checked here; a
    // link in place of either folder is refused.
    for (const QString& folder : { recoveryDirectory, storeFolder }) {
        if (auto identity = Identity::read(folder, true); !identity)
            return std::unexpected(identity.error());
    }

    const auto bytes = JsonWriter::write(entry.toJson(), {});
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    const QString name = receiptName(entry.operationID);
    const QString url = QDir(storeFolder).filePath(name);
    // The create, the directory sync and the read-back go through this one handle, so they act on
    // the same folder even if its path comes to mean another one meanwhile.
    auto dir = PosixFile::openDirectory(storeFolder, false);
    if (!dir)
        return std::unexpected(Error(dir.error()));
    {
        auto file = PosixFile::createExclusive(dir->get(), name, 0600, url);
        if (!file)
            return std::unexpected(Error(file.error()));
        if (auto written = PosixFile::writeAll(file->get(), *bytes, url); !written)
            return std::unexpected(Error(written.error()));
        if (auto synced = PosixFile::syncFile(file->get(), url); !synced)
            return std::unexpected(Error(synced.error()));
    }
    // The file sync above covers the receipt's bytes, this one its name in the folder. Without it
    // a power loss could leave no receipt for a folder whose deletion has already begun.
    if (auto synced = PosixFile::syncDirectory(dir->get(), storeFolder); !synced)
        return std::unexpected(Error(synced.error()));
    // The caller gets a receipt only after the same bytes came back from the file; a failed read
    // counts as a failed write.
    const auto readBack = PosixFile::readFileAt(dir->get(), name, url, kReceiptMaxBytes);
    if (!readBack || *readBack != *bytes)
        return std::unexpected(fileError(FileErrorCode::NSFileWriteUnknownError, url));
    return Pending { std::move(entry), url, *bytes };
}

velmora::Result<void> Recovery::restoreMarker(const Pending& pending, const QString& root)
{
    const Entry& entry = pending.entry;
    const QString canonicalRoot = canonicalPath(root);
    if (entry.rootPath != canonicalRoot)
        return std::unexpected(fileError(FileErrorCode::NSFileReadUnknownError, root));
    const QString sourceFolder = QDir(canonicalRoot).filePath(entry.sourceName);

    const auto rootIdentity = Identity::read(canonicalRoot, true);
    if (!rootIdentity)
        return std::unexpected(rootIdentity.error());
    // The same path is not enough: a root that was removed and created again normally differs in
    // inode or birth time and is refused.
    if (*rootIdentity != entry.rootIdentity)
        return std::unexpected(fileError(FileErrorCode::NSFileReadUnknownError, canonicalRoot));
    const auto sourceIdentity = Identity::read(sourceFolder, true);
    if (!sourceIdentity)
        return std::unexpected(sourceIdentity.error());
    if (*sourceIdentity != entry.sourceIdentity)
        return std::unexpected(fileError(FileErrorCode::NSFileReadUnknownError, sourceFolder));

    // From here on the folder is held open: one swapped in under the same
    // name is never written into.
    const auto folder = PosixFile::openDirectory(sourceFolder, false);
    if (!folder)
        return std::unexpected(posixError(folder.error()));
    // The path was checked before it was opened, and the folder could be exchanged between the two
    // steps, so the identity is taken again from the open handle.
    const auto held = FileStamp::readFd(folder->get(), sourceFolder);
    if (!held || !sameObject(*held, entry.sourceIdentity))
        return std::unexpected(fileError(FileErrorCode::NSFileReadUnknownError, sourceFolder));

    const QString markerName = LongSessionRecordArchive::configuredFolderMarkerFileName();
    const QString markerPath = QDir(sourceFolder).filePath(markerName);
    const auto present = FileStamp::readAt(folder->get(), markerName, false, markerPath);
    if (present) {
        if (present->kind != FileStamp::Kind::regular)
            return std::unexpected(fileError(FileErrorCode::NSFileReadUnknownError, markerPath));
        const auto bytes = PosixFile::readFileAt(folder->get(), markerName, markerPath, kReceiptMaxBytes);
        if (!bytes)
            return std::unexpected(Error(bytes.error()));
        // Equal bytes are not enough. A marker recreated by an earlier call can have a new
        // identity, so a second call for the same receipt can end in the file-exists error below,
        // with the marker left as it is.
        if (sameObject(*present, entry.markerIdentity) && *bytes == entry.markerData)
            return {};
        return std::unexpected(fileError(FileErrorCode::NSFileWriteFileExistsError, markerPath));
    }
    if (!present.error().isNoSuchFile())
        return std::unexpected(Error(present.error()));

    {
        // Exclusive creation fails if a file appeared since the lookup above, so nothing is
        // overwritten. The enclosing block closes the file before it is read back.
        auto file = PosixFile::createExclusive(folder->get(), markerName, 0600, markerPath);
        if (!file)
            return std::unexpected(posixError(file.error()));
        if (auto written = PosixFile::writeAll(file->get(), entry.markerData, markerPath); !written)
            return std::unexpected(posixError(written.error()));
        if (auto synced = PosixFile::syncFile(file->get(), markerPath); !synced)
            return std::unexpected(fileError(FileErrorCode::NSFileWriteUnknownError, markerPath));
    }

    // The handle settles which folder received the marker, not whether the paths still lead there.
    // Root and folder are therefore looked up again by path and must equal the first readings. On
    // a mismatch the call fails, but the marker stays in the folder it was written to.
    const auto rootAfter = Identity::read(canonicalRoot, true);
    if (!rootAfter)
        return std::unexpected(rootAfter.error());
    const auto sourceAfter = Identity::read(sourceFolder, true);
    if (!sourceAfter)
        return std::unexpected(sourceAfter.error());
    const auto written = PosixFile::readFileAt(folder->get(), markerName, markerPath, kReceiptMaxBytes);
    if (*rootAfter != *rootIdentity || *sourceAfter != *sourceIdentity || !written
        || *written != entry.markerData)
        return std::unexpected(fileError(FileErrorCode::NSFileWriteUnknownError, markerPath));
    return {};
}

std::optional<std::set<QString>> Recovery::protectedNames(
    const QString& root, const QString& recoveryDirectory)
{
    const auto receipts = load(root, recoveryDirectory);
    // No value means that the pending names are unknown, while an empty set means that none are
    // pending; a caller has to keep the two apart.
    if (!receipts)
        return std::nullopt;
    std::set<QString> names;
    // The outcome of the restore does not affect the set: a name stays in it as long as its
    // receipt exists, even when the marker could not be put back.
    for (const Pending& receipt : *receipts) {
        (void)restoreMarker(receipt, root);
        // Lookups in the set have to be lower-cased too: "Session A" is held as "session a", and
        // names that differ only in case share one element.
        names.insert(receipt.entry.sourceName.toLower());
    }
    return names;
}

} // namespace velmora
