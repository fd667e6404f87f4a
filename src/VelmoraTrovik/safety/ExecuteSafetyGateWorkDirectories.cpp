// Claims on work directories the application has just made, and the removal
// of a claimed tree that admits nothing its purpose does not cover.

#include "VelmoraBase/files/AtomicFile.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/files/UniqueFd.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/safety/PathGate.h"
#include "VelmoraTrovik/safety/SafetyGateSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace velmora {

using namespace safety_detail;

namespace {

using Purpose = ExecuteSafetyGate::WorkDirectoryPurpose;
using WorkIdentity = ExecuteSafetyGate::WorkIdentity;

// Size in bytes of the buffer digestFile reuses, which bounds its memory when the contents are not
// kept.
constexpr qsizetype kReadChunk = 256 * 1024;

// Shared by the import staging, empty capture and empty import rules in admits. A name added here
// becomes removable under all three.
const QStringList& sessionFileNames()
{
    static const QStringList names { QStringLiteral("manifest.json"), QStringLiteral("raw.txt"),
        QStringLiteral("raw.edited.txt"), QStringLiteral("clean.txt"), QStringLiteral("record-archive.json"),
        QStringLiteral("record-presentation.json"), QStringLiteral("generation-provenance.jsonl"),
        QStringLiteral("segment-journal.jsonl") };
    return names;
}

// The first gate of a claim, on names alone. The parent's name matters just for import staging,
// where a bare UUID would otherwise say nothing about the folder's purpose.
bool claimNameFits(Purpose purpose, const QString& name, const QString& parent)
{
    switch (purpose) {
    case Purpose::updateStaging:
        // "VelmoraUpdate-" has 14 characters and ".Velmora-update-" in the next case 16; the whole
        // remainder must be a UUID, so a trailing addition refuses the claim.
        return name.startsWith(QLatin1String("VelmoraUpdate-")) && isUuid(QStringView(name).mid(14));
    case Purpose::updateIncoming:
        return name.startsWith(QLatin1String(".Velmora-update-")) && isUuid(QStringView(name).mid(16));
    case Purpose::importStaging:
        return PathGate::lastComponent(parent) == QLatin1String(".record-import-staging") && isUuid(name);
    case Purpose::emptyManualNote:
    case Purpose::emptyCapture:
    case Purpose::emptyImport:
        return isUuid(name);
    case Purpose::starterGuideSeeding:
        // The 9 is the leading dot plus the 8 characters of ".seeding". A name of 45 characters
        // therefore yields sliced(1, 36), a full UUID. The size test comes first because sliced
        // requires a range inside the string.
        return name.size() > 9 && name.startsWith(QLatin1Char('.'))
            && name.endsWith(QLatin1String(".seeding"))
            && isUuid(QStringView(name).sliced(1, name.size() - 9));
    }
    return false;
}

QString pathExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

// Decides whether one entry may exist in a tree of this purpose. The path must have at least one
// component, since first() is taken at once; removeClaimedTree tests that beforehand. One refused
// entry stops the whole removal before anything is unlinked.
bool admits(Purpose purpose, const QStringList& relative, FileStamp::Kind kind)
{
    const qsizetype depth = relative.size();
    const QString& first = relative.first();
    switch (purpose) {
    case Purpose::updateStaging:
        // The downloaded package, the tree unpacked from it, the installer
        // script written beside them and the file the new version writes
        // once it is up; nothing else.
        if (first == QLatin1String("Velmora.tar.gz") || first == QLatin1String("install-update.sh")
            || first == QLatin1String("started"))
            return depth == 1 && kind == FileStamp::Kind::regular;
        // The unpacked tree is accepted at whatever depth, because just its first component is
        // compared.
        return first == QLatin1String("Velmora");
    // No name is refused here; the caller has already turned away entries that are neither
    // directories nor regular files.
    case Purpose::updateIncoming:
        return true;
    case Purpose::importStaging:
        // A flat folder is expected: a subdirectory, or a known file name one level down, refuses
        // the tree.
        return kind == FileStamp::Kind::regular && depth == 1 && sessionFileNames().contains(first);
    case Purpose::emptyManualNote:
        return depth == 1
            && (first == QLatin1String("manifest.json") || first == QLatin1String("raw.txt")
                || first == QLatin1String("raw.edited.txt"));
    case Purpose::emptyCapture:
        if (depth == 1 && sessionFileNames().contains(first))
            return true;
        if (first != QLatin1String("recovery"))
            return false;
        // "recovery" itself has to be a directory. Below it, directories may nest freely, but a
        // file needs the extension "wav" in lowercase.
        if (depth == 1)
            return kind == FileStamp::Kind::directory;
        return kind == FileStamp::Kind::directory || pathExtension(relative.last()) == QLatin1String("wav");
    case Purpose::emptyImport: {
        // A write a crash cut short left its staging file under the name
        // of what it was writing.
        const QString file = stagedTargetName(relative.last()).value_or(relative.last());
        // Tested on the unwrapped name, so a staging file for "manifest.json" is admitted like the
        // manifest, and "source_audio." covers a source with whatever extension follows.
        if (depth == 1 && kind == FileStamp::Kind::regular
            && (sessionFileNames().contains(file) || file.startsWith(QLatin1String("source_audio."))))
            return true;
        if (first != QLatin1String("segments"))
            return false;
        if (depth == 1)
            return kind == FileStamp::Kind::directory;
        return depth == 2 && kind == FileStamp::Kind::regular && pathExtension(file) == QLatin1String("wav");
    }
    case Purpose::starterGuideSeeding: {
        if (depth != 1 || kind != FileStamp::Kind::regular)
            return false;
        static const QStringList names { QStringLiteral("manifest.json"), QStringLiteral("raw.txt"),
            QStringLiteral("raw.edited.txt") };
        // "raw.txt.tmp" loses 4 characters and is looked up as "raw.txt"; names of the atomic
        // writer's own form are accepted by the second test below.
        const QString target = first.endsWith(QLatin1String(".tmp")) ? first.chopped(4) : first;
        return names.contains(target) || AtomicFile::isStagingName(first);
    }
    }
    return false;
}

// Empty input is blank and valid. Validity is reported separately and set before the scan, so the
// caller can read it whichever way the function returns.
bool isBlank(const QByteArray& bytes, bool* validUtf8)
{
    // Stateless makes a sequence cut off at the end an error, instead of holding it back for a
    // later call that never comes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    *validUtf8 = !decoder.hasError();
    for (const char32_t c : text.toUcs4()) {
        if (!QChar::isSpace(c))
            return false;
    }
    return true;
}

// The empty-session rules: transcripts hold only white space, and a manifest
// counts no characters.
Result<void> checkEmptySessionContent(const QString& name, const QByteArray& bytes)
{
    if (name == QLatin1String("raw.txt") || name == QLatin1String("raw.edited.txt")
        || name == QLatin1String("clean.txt")) {
        bool valid = false;
        // Bytes that are not valid UTF-8 might be text that cannot be shown as blank, so they
        // refuse the removal like visible characters do.
        if (!isBlank(bytes, &valid) || !valid)
            return std::unexpected(writePermissionError());
        return {};
    }
    // Other names pass without a look at their contents; for those the name rules in admits are
    // the whole test.
    if (name != QLatin1String("manifest.json"))
        return {};
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return std::unexpected(Error(
            JsonReadError { JsonReadError::Kind::invalidDocument, QString(), parseError.errorString() }));
    if (!document.isObject())
        return std::unexpected(writePermissionError());
    const QJsonObject object = document.object();
    for (const char* key : { "rawCharacterCount", "structuredCharacterCount" }) {
        const QJsonValue value = object.value(QLatin1String(key));
        // A count that is absent or not a number does not block removal.
        if (!value.isDouble())
            continue;
        const double number = value.toDouble();
        // A count of 0 passes; a count of 12 means the session holds text, and the removal is
        // refused.
        if (number == double(qint64(number)) && qint64(number) != 0)
            return std::unexpected(writePermissionError());
    }
    return {};
}

// What was seen of a file during listing. The identity is compared again just before the unlink,
// and size and hash go along as the expected content, so the file removed has to be the one that
// was examined.
struct ListedFile {
    QString path;
    qint64 size = 0;
    QByteArray sha256;
    WorkIdentity identity;
};

// What was seen of a directory during listing; the component count exists to order removal from
// the deepest level up.
struct ListedDirectory {
    QString path;
    WorkIdentity identity;
    qsizetype components = 0;
};

// Size and hash come from the same pass over the file, so they describe the same bytes.
struct FileDigest {
    qint64 size = 0;
    QByteArray sha256;
    QByteArray bytes; // kept only when asked for
};

// Size and SHA-256 of a file read once, without following a final link;
// large files (recordings, bundles, disk images) never sit in memory.
std::expected<FileDigest, FileError> digestFile(const QString& path, bool keepBytes)
{
    // With O_NOFOLLOW the open fails if the last component is a symbolic link, so a link's target
    // is never hashed in place of the entry.
    UniqueFd fd(::open(PosixFile::encode(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd)
        return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    FileDigest digest;
    QByteArray chunk(kReadChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk.data(), size_t(chunk.size()));
        if (n < 0) {
            // An interrupted read has delivered nothing and is repeated; other errors give up the
            // digest, since a partial hash would describe no file.
            if (errno == EINTR)
                continue;
            return std::unexpected(FileError::fromErrno(errno, FileAccess::read, path));
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), n));
        if (keepBytes)
            digest.bytes.append(chunk.constData(), n);
        digest.size += n;
    }
    digest.sha256 = hash.result();
    return digest;
}

// Empty parts are skipped so that leading or doubled slashes do not count: "/t/a/b" gives 3.
qsizetype componentCount(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).size();
}

} // namespace

// Records which directory is meant, along with its parent, while the caller still knows it is its
// own. Name, deny list and parent are checked before an identity is read, and a failure of any
// step yields no claim. removeClaimedTree later compares both identities with the disk.
Result<ExecuteSafetyGate::WorkDirectory> ExecuteSafetyGate::claimWorkDirectory(
    const QString& path, WorkDirectoryPurpose purpose, const QString& parent, GateFileManager& fileManager)
{
    const QString name = PathGate::lastComponent(path);
    if (!claimNameFits(purpose, name, parent))
        return std::unexpected(writePermissionError());
    if (isSecretOrHardDeny(path, QDir::homePath()))
        return std::unexpected(writePermissionError());
    // Both sides are resolved before comparison, so two spellings of the same parent agree, and a
    // directory lying elsewhere cannot be claimed under the stated parent.
    if (PathGate::resolvedPath(PathGate::deletingLastComponent(path)) != PathGate::resolvedPath(parent))
        return std::unexpected(writePermissionError());
    WorkDirectory claim;
    claim.url = PathGate::resolvedPath(path);
    claim.parent = PathGate::resolvedPath(parent);
    claim.purpose = purpose;
    auto identity = WorkIdentity::read(path, true, fileManager);
    if (!identity)
        return std::unexpected(identity.error());
    auto parentIdentity = WorkIdentity::read(parent, true, fileManager);
    if (!parentIdentity)
        return std::unexpected(parentIdentity.error());
    claim.identity = *identity;
    claim.parentIdentity = *parentIdentity;
    return claim;
}

// Wraps removeClaimedTree with the receipts for the two outcomes it settles itself: already gone,
// and refused. The caller still receives the error after a refusal.
Result<void> ExecuteSafetyGate::removeClaimedWorkDirectory(
    const WorkDirectory& claim, GateFileManager& fileManager)
{
    const QString receiptPath = PathGate::resolvedPath(claim.url);
    // A directory that no longer exists counts as success, so cleaning up twice is harmless; the
    // receipt records that it was missing.
    if (!fileManager.fileExists(claim.url)) {
        publish({ receiptPath, Mode::permanent, Outcome::missing(), Reason::alreadyMissing });
        return {};
    }
    auto removed = removeClaimedTree(claim, fileManager);
    if (!removed)
        publish(
            { receiptPath, Mode::permanent, Outcome::failed(FailurePayload::ownershipOrContentCheckFailed),
                Reason::ownedDirectoryCleanupRefused });
    return removed;
}

// Works in two phases: list and check the complete tree, then remove files, directories from the
// deepest up, and the root last. A refusal in the first phase leaves the tree untouched. One in
// the second stops there, and what was already removed is not restored.
Result<void> ExecuteSafetyGate::removeClaimedTree(const WorkDirectory& claim, GateFileManager& fileManager)
{
    // Repeated before each removal step, because the directory or its parent may have been
    // replaced under the same path since the claim. Both must still have the identities recorded
    // then.
    const auto verifyRoot = [&]() -> Result<void> {
        const auto identity = WorkIdentity::read(claim.url, true, fileManager);
        if (!identity)
            return std::unexpected(identity.error());
        const auto parentIdentity = WorkIdentity::read(claim.parent, true, fileManager);
        if (!parentIdentity)
            return std::unexpected(parentIdentity.error());
        if (*identity != claim.identity || *parentIdentity != claim.parentIdentity)
            return std::unexpected(writePermissionError());
        return {};
    };

    if (auto verified = verifyRoot(); !verified)
        return verified;

    const QString root = QDir::cleanPath(claim.url);
    const auto entries = fileManager.enumerate(root);
    if (!entries)
        return std::unexpected(fileCodeError(FileErrorCode::NSFileReadUnknownError));

    // These three purposes promise a session without content, so their names alone do not suffice
    // and the files are read as well.
    const bool emptySession = claim.purpose == WorkDirectoryPurpose::emptyManualNote
        || claim.purpose == WorkDirectoryPurpose::emptyCapture
        || claim.purpose == WorkDirectoryPurpose::emptyImport;
    std::vector<ListedDirectory> directories;
    std::vector<ListedFile> files;
    for (const WalkEntry& entry : *entries) {
        const QString itemPath = root + QLatin1Char('/') + entry.relativePath;
        const QStringList relative = entry.relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const auto attributes = fileManager.attributesOfItem(itemPath);
        if (!attributes)
            return std::unexpected(Error(attributes.error()));
        // Symbolic links, sockets and other special entries refuse the tree whatever its purpose.
        if (attributes->kind != FileStamp::Kind::directory && attributes->kind != FileStamp::Kind::regular)
            return std::unexpected(writePermissionError());
        // The emptiness test must stay on the left, as admits takes the first component
        // unconditionally.
        if (relative.isEmpty() || !admits(claim.purpose, relative, attributes->kind))
            return std::unexpected(writePermissionError());
        if (attributes->kind == FileStamp::Kind::directory) {
            const auto identity = WorkIdentity::read(itemPath, true, fileManager);
            if (!identity)
                return std::unexpected(identity.error());
            directories.push_back({ itemPath, *identity, componentCount(itemPath) });
            continue;
        }
        // Transcripts and the manifest lie at the top level, so just those files are kept in
        // memory for checking. A recording such as "recovery/a.wav" is hashed in chunks and its
        // bytes are dropped.
        const bool checkContent = emptySession && relative.size() == 1;
        const auto digest = digestFile(itemPath, checkContent);
        if (!digest)
            return std::unexpected(fileCodeError(FileErrorCode::NSFileReadUnknownError));
        if (checkContent) {
            if (auto content = checkEmptySessionContent(relative.first(), digest->bytes); !content)
                return content;
        }
        const auto identity = WorkIdentity::read(itemPath, false, fileManager);
        if (!identity)
            return std::unexpected(identity.error());
        files.push_back({ itemPath, digest->size, digest->sha256, *identity });
    }
    // Nothing has been removed up to here.

    std::map<QString, WorkIdentity> folderIdentities { { root, claim.identity } };
    // The map links each folder to the identity seen while listing; files directly in the root
    // find the claim's own identity. Keys are cleaned here and at the lookup below so that both
    // spellings meet.
    for (const ListedDirectory& directory : directories)
        folderIdentities.emplace(QDir::cleanPath(directory.path), directory.identity);

    for (const ListedFile& file : files) {
        if (auto verified = verifyRoot(); !verified)
            return verified;
        const auto identity = WorkIdentity::read(file.path, false, fileManager);
        if (!identity)
            return std::unexpected(identity.error());
        // A file swapped for another since the listing ends the removal, even if its name is still
        // admissible.
        if (*identity != file.identity)
            return std::unexpected(writePermissionError());
        const auto folder
            = folderIdentities.find(QDir::cleanPath(PathGate::deletingLastComponent(file.path)));
        // A file whose folder was not itself listed has no identity to check against, so it is
        // refused instead of being removed on its path alone.
        if (folder == folderIdentities.end())
            return std::unexpected(writePermissionError());
        const ExpectedContent expected { file.size, file.sha256, std::nullopt };
        // Hands over the listed content and the identities of file and folder together, so the
        // unlink is tied to what was examined.
        if (auto unlinked
            = unlinkVerifiedWorkFile(file.path, expected, fileManager, file.identity, folder->second);
            !unlinked)
            return unlinked;
    }

    // Deepest first, since a directory can go only once its children have: "/t/a/b" with 3
    // components precedes "/t/a" with 2. The order among equals stays as enumerated.
    std::stable_sort(directories.begin(), directories.end(),
        [](const ListedDirectory& a, const ListedDirectory& b) { return a.components > b.components; });
    for (const ListedDirectory& directory : directories) {
        if (auto verified = verifyRoot(); !verified)
            return verified;
        const auto identity = WorkIdentity::read(directory.path, true, fileManager);
        if (!identity)
            return std::unexpected(identity.error());
        if (*identity != directory.identity)
            return std::unexpected(writePermissionError());
        // Directories are removed singly as empty ones, never as a subtree, so an entry that
        // appeared after the listing is not swept away with its folder.
        const Receipt receipt = removeEmptyDirectoryPermanently(
            directory.path, fileManager, { PathGate::deletingLastComponent(directory.path) });
        // Any outcome but removal stops the loop, and the parent directories are left standing.
        if (receipt.outcome != Outcome::removed())
            return std::unexpected(fileCodeError(FileErrorCode::NSFileWriteUnknownError));
    }

    // The root goes last, after one more identity check, with the claimed parent as the folder it
    // must be removed from.
    if (auto verified = verifyRoot(); !verified)
        return verified;
    const Receipt receipt = removeEmptyDirectoryPermanently(claim.url, fileManager, { claim.parent });
    if (receipt.outcome != Outcome::removed())
        return std::unexpected(fileCodeError(FileErrorCode::NSFileWriteUnknownError));
    return {};
}

} // namespace velmora
