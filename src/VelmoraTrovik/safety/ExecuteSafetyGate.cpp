/*
 * Decides whether an item may be deleted or trashed, carries that out through the GateFileManager
 * it is given, and logs the decision. Each operation starts from a receipt that says "missing",
 * asks isSecretOrHardDeny first, and removes something only after its own allow rule has agreed
 * too. Every path through an operation ends in one call of publish. removePermanently and the two
 * narrower removals return the receipt whatever happened, while moveToTrash and
 * removeInstalledModelPermanently turn refusals and failures into errors. Nothing is remembered
 * between calls, so each call judges its path afresh.
 */
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"

#include "VelmoraBase/files/AppFolders.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/safety/GateFileManager.h"
#include "VelmoraTrovik/safety/PathGate.h"
#include "VelmoraTrovik/safety/SafetyGateSupport.h"

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <array>

namespace velmora {

using namespace safety_detail;

QString errorDomain(const ExecuteSafetyGateError&)
{
    return ExecuteSafetyGateError::kDomain;
}

int errorCode(const ExecuteSafetyGateError& error)
{
    return error.code;
}

// The language is ignored because the text is already final: the operations below render it in the
// file manager's interface language when they create the error.
QString errorMessage(const ExecuteSafetyGateError& error, AppLanguage)
{
    return error.message;
}

namespace safety_detail {

// The result is text in the user's language and may contain a file name, which is why publish
// redacts it before logging.
QString localizedDescription(const FileError& error, const GateFileManager& fileManager)
{
    return errorMessage(error, fileManager.interfaceLanguage());
}

bool isUuid(QStringView text)
{
    return UuidText::parse(text).has_value();
}

// Recovers the final name from a hidden staging name. ".a.wav.velmora-staging" has 22 characters;
// without the leading dot and the 16-character suffix, the 5 characters "a.wav" remain. With a
// random part, ".a.wav.0123456789abcdef.velmora-staging" first gives "a.wav.0123456789abcdef", and
// the last 17 characters, a dot and 16 lowercase hex digits, are then cut off as well.
std::optional<QString> stagedTargetName(const QString& name)
{
    static const QLatin1String suffix(".velmora-staging");
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(suffix))
        return std::nullopt;
    QStringView target = QStringView(name).sliced(1, name.size() - 1 - suffix.size());
    // The random part of a random staging name.
    if (target.size() > 17 && target.at(target.size() - 17) == QLatin1Char('.')
        && isHexDigits(target.last(16), 16, false))
        target.chop(17);
    if (target.isEmpty())
        return std::nullopt;
    return target.toString();
}

// Compares code units with ASCII ranges, so digits of other scripts are refused, which a Unicode
// digit test would accept. The length must match exactly; a shorter or longer run of valid digits
// fails.
bool isHexDigits(QStringView text, qsizetype length, bool allowUppercase)
{
    if (text.size() != length)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool digit = u >= u'0' && u <= u'9';
        const bool lower = u >= u'a' && u <= u'f';
        const bool upper = allowUppercase && u >= u'A' && u <= u'F';
        if (!digit && !lower && !upper)
            return false;
    }
    return true;
}

// Drops extra roots so broad that allowing them would open nearly everything: an empty one, "/"
// and the home folder itself. Folders inside the home folder stay.
QStringList usableExtraRoots(const QStringList& roots)
{
    const QString home = PathGate::resolvedPath(QDir::homePath());
    QStringList usable;
    for (const QString& root : roots) {
        const QString resolved = PathGate::resolvedPath(root);
        if (resolved.isEmpty() || resolved == QLatin1String("/") || resolved == home)
            continue;
        // The root is kept as the caller wrote it; the resolved form serves only for the test.
        usable.append(root);
    }
    return usable;
}

// The second test excludes the root itself, so a rule built on this can admit the contents of a
// folder without admitting the folder.
bool isStrictlyUnder(const QString& path, const QString& root)
{
    return PathGate::isUnderRoot(path, root) && PathGate::resolvedPath(path) != PathGate::resolvedPath(root);
}

// Takes the parent first and resolves that, so the item is judged by the folder its entry sits in.
// Only direct children match: for the folder "/a", "/a/b" does and "/a/b/c" does not.
bool isDirectlyIn(const QString& path, const QString& folder)
{
    return PathGate::resolvedPath(PathGate::deletingLastComponent(path)) == PathGate::resolvedPath(folder);
}

} // namespace safety_detail

namespace {

// Places no gate operation may touch, as whole leading components.
constexpr std::array kSystemLocations {
    "/System",
    "/usr",
    "/bin",
    "/sbin",
    "/etc",
    "/private/etc",
    "/private/var/db",
    "/Library/Keychains",
    "/Library/Preferences/SystemConfiguration",
    // The same kind of places on Linux.
    "/proc",
    "/sys",
    "/dev",
    "/boot",
    "/var",
    "/opt",
    "/root",
    "/snap",
};

// Below the home folder.
constexpr std::array kHomeSecrets {
    "/.ssh",
    "/.gnupg",
    "/.aws",
    "/.config/gcloud",
    "/Library/Keychains",
    "/Library/Safari",
    "/Library/Cookies",
    "/Library/Mail",
    "/Library/Accounts",
    "/Library/Application Support/Google/Chrome",
    "/Library/Application Support/Firefox",
    "/Library/Application Support/Microsoft Edge",
    "/Library/Application Support/Chromium",
    "/Library/Application Support/com.apple.TCC",
    // Linux keyrings, password stores, browser profiles and cluster/cloud credentials.
    "/.local/share/keyrings",
    "/.password-store",
    "/.mozilla",
    "/.config/google-chrome",
    "/.config/google-chrome-beta",
    "/.config/google-chrome-unstable",
    "/.config/chromium",
    "/.config/BraveSoftware",
    "/.config/microsoft-edge",
    "/.config/microsoft-edge-beta",
    "/.config/microsoft-edge-dev",
    "/.config/vivaldi",
    "/.config/opera",
    "/.kube",
    "/.docker",
    "/.netrc",
    "/.pki",
};

// Compared with the whole last component, case included, and refused in any folder, not just below
// the home folder.
constexpr std::array kSecretFileNames {
    "id_rsa",
    "id_ed25519",
    "id_ecdsa",
    "id_dsa",
    "known_hosts",
    ".git-credentials",
    "login.keychain-db",
    "login.keychain",
    "Cookies.binarycookies",
};

// The added slash keeps the match on whole components: "/usr" covers "/usr" and "/usr/bin" but not
// "/usrdata".
bool isAtOrBelow(const QString& path, const QString& location)
{
    return path == location || path.startsWith(location + QLatin1Char('/'));
}

bool isStrictlyBelow(const QString& path, const QString& location)
{
    // Adding a slash to "/" would give "//", so the root is tested by length instead: "/a" lies
    // below it, "/" does not.
    return location == QLatin1String("/") ? path.size() > 1 : path.startsWith(location + QLatin1Char('/'));
}

// "/lib", "/lib64", "/libx32", ... and everything below them.
std::optional<QString> libraryLocationOf(const QString& path)
{
    // The search starts at index 1 to skip the leading slash. In "/lib64/ld.so" it finds index 6,
    // which leaves "/lib64"; a path with a single component is taken whole.
    const qsizetype end = path.indexOf(QLatin1Char('/'), 1);
    const QString first = end < 0 ? path : path.left(end);
    // Case matters here: "/Library" on macOS does not match and is covered only by the entries of
    // the fixed lists.
    if (first.startsWith(QLatin1String("/lib")))
        return first;
    return std::nullopt;
}

QString homeDirectory()
{
    return QDir::homePath();
}

QString modeText(ExecuteSafetyGate::Mode mode)
{
    return ExecuteSafetyGate::toString(mode);
}

// Only a message equal to one of these tokens as a whole may be logged in clear. A message that
// merely contains a token still counts as platform text.
bool isFixedPayload(const QString& message)
{
    using P = ExecuteSafetyGate::FailurePayload;
    return message == P::verifiedWorkUnlinkFailed || message == P::ownershipOrContentCheckFailed
        || message == P::receiptUnlinkFailed;
}

} // namespace

QString ExecuteSafetyGate::toString(Mode mode)
{
    return mode == Mode::trash ? QStringLiteral("trash") : QStringLiteral("permanent");
}

// The inverse of toString. The match is exact, so other spellings such as "Trash" give no mode,
// and the caller has to decide what that means.
std::optional<ExecuteSafetyGate::Mode> ExecuteSafetyGate::modeFromString(const QString& text)
{
    if (text == QLatin1String("permanent"))
        return Mode::permanent;
    if (text == QLatin1String("trash"))
        return Mode::trash;
    return std::nullopt;
}

QString ExecuteSafetyGate::Outcome::name() const
{
    switch (kind) {
    case Kind::failed:
        return QStringLiteral("failed");
    case Kind::deniedSecret:
        return QStringLiteral("deniedSecret");
    case Kind::deniedNotAllowlisted:
        return QStringLiteral("deniedNotAllowlisted");
    case Kind::missing:
        return QStringLiteral("missing");
    case Kind::removed:
        return QStringLiteral("removed");
    case Kind::trashed:
        return QStringLiteral("trashed");
    }
    // Reached only by a value outside the enumeration; it reads as a failure rather than as a
    // success.
    return QStringLiteral("failed");
}

QString ExecuteSafetyGate::productVelmoraSupportRoot()
{
    QString dataRoot = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataRoot.isEmpty())
        dataRoot = PosixFile::join(homeDirectory(), QStringLiteral(".local/share"));
    return PosixFile::join(dataRoot, QStringLiteral("Velmora"));
}

QStringList ExecuteSafetyGate::defaultTemporaryDirectories()
{
    const AppFolders folders(AppFolderRoots::fromSystem());
    return { folders.privateTemporaryFolderPath(), folders.workFolderPath() };
}

QString ExecuteSafetyGate::defaultWhisperModelsRoot()
{
    return PosixFile::join(homeDirectory(), QStringLiteral(".cache/whisper-models"));
}

QString ExecuteSafetyGate::defaultQwenModelsRoot()
{
    return PosixFile::join(homeDirectory(), QStringLiteral("models"));
}

// Applies in order the system places, the library folders, the home folder with its secrets, the
// keyrings and the secret file names; the first match refuses. A false result is no permission
// yet, as the operation's allow rule still has to agree.
bool ExecuteSafetyGate::isSecretOrHardDeny(const QString& path, const QString& homeDirectoryPath)
{
    const QString resolved = PathGate::resolvedPath(path);
    // A path that resolves to nothing cannot be judged, so it is refused like the root.
    if (resolved.isEmpty() || resolved == QLatin1String("/"))
        return true;
    // Resolved in the same way as the target, because the tests below compare plain strings; a
    // home folder reached through a link would otherwise not match.
    const QString home = PathGate::resolvedPath(homeDirectoryPath);

    // A home folder inside a system place (/root, /var/home) keeps its own
    // contents open to the rules below; the place itself and the rest of it
    // stay closed. The same holds for the user's cache and data folders,
    // which hold the downloaded models and the product's own files. Root's
    // home is the system place itself.
    const QString cacheFolder
        = PathGate::resolvedPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation));
    const QString dataFolder
        = PathGate::resolvedPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    const QStringList ownFolders { home, cacheFolder, dataFolder };
    // Tells whether one own folder lifts the ban of one system place for this target. With the
    // home folder "/var/home/ann", the target "/var/home/ann/models/a" lies below it and it lies
    // below "/var", so "/var" is lifted. The targets "/var/home/ann" and "/var/home/bob/a" are not
    // below that folder, so it lifts nothing for them.
    const auto opensPlace = [&](const QString& folder, const QString& location) {
        if (folder.isEmpty() || folder == QLatin1String("/") || !isStrictlyBelow(resolved, folder))
            return false;
        // An own folder that is the system place itself opens nothing, except for "/root": a data
        // folder set to "/var" does not open "/var".
        return isStrictlyBelow(folder, location)
            || (folder == location && location == QLatin1String("/root"));
    };
    const auto deniesSystemPlace = [&](const QString& location) {
        if (!isAtOrBelow(resolved, location))
            return false;
        // One own folder that opens the place is enough to lift the ban. The ban is lifted for
        // this location only; the other locations and all later checks still apply.
        return std::none_of(ownFolders.cbegin(), ownFolders.cend(),
            [&](const QString& folder) { return opensPlace(folder, location); });
    };
    for (const char* location : kSystemLocations) {
        if (deniesSystemPlace(QString::fromLatin1(location)))
            return true;
    }
    if (const std::optional<QString> library = libraryLocationOf(resolved);
        library && deniesSystemPlace(*library))
        return true;

    if (!home.isEmpty()) {
        // The contents of the home folder may be allowed by later rules, but the folder itself may
        // not be removed.
        if (resolved == home)
            return true;
        // With "/" as the home folder the prefix is empty, so the secrets become "/.ssh" and not
        // "//.ssh". These checks also hold where an own folder lifted a system ban: "/root/.ssh"
        // passes the "/root" entry for root's home and is stopped here.
        const QString homePrefix = home == QLatin1String("/") ? QString() : home;
        for (const char* secret : kHomeSecrets) {
            if (isAtOrBelow(resolved, homePrefix + QString::fromUtf8(secret)))
                return true;
        }
    }

    // The keyrings live in the data folder wherever that lies.
    if (!dataFolder.isEmpty() && isAtOrBelow(resolved, dataFolder + QStringLiteral("/keyrings")))
        return true;

    // The name comes from the path as given, so an item called "id_rsa" is refused even when it
    // resolves to something with another name.
    const QString name = PathGate::lastComponent(path);
    for (const char* secretName : kSecretFileNames) {
        if (name == QLatin1String(secretName))
            return true;
    }
    return false;
}

// Mode, outcome and reason are fixed tokens in the operations here and are marked public. The path
// is left without that mark in all three formats, because it can reveal names chosen by the user.
void ExecuteSafetyGate::publish(const Receipt& receipt)
{
    const QString mode = modeText(receipt.mode);
    switch (receipt.outcome.kind) {
    case Outcome::Kind::missing:
    case Outcome::Kind::removed:
    case Outcome::Kind::trashed:
        TROVLOG_DEBUG(Trovlog::general, "ExecuteSafetyGate: ok mode=%{public}s outcome=%{public}s path=%s",
            mode, receipt.outcome.name(), receipt.path);
        return;
    case Outcome::Kind::deniedSecret:
    case Outcome::Kind::deniedNotAllowlisted:
        TROVLOG_INFO(Trovlog::general, "ExecuteSafetyGate: deny mode=%{public}s reason=%{public}s path=%s",
            mode, receipt.reason, receipt.path);
        return;
    case Outcome::Kind::failed: {
        // Platform messages name the file; the fixed tokens name nothing.
        const QString err = isFixedPayload(receipt.outcome.message) ? receipt.outcome.message
                                                                    : logRedacted(receipt.outcome.message);
        TROVLOG_ERROR(Trovlog::general,
            "ExecuteSafetyGate: fail mode=%{public}s reason=%{public}s err=%{public}s path=%s", mode,
            receipt.reason, err, receipt.path);
        return;
    }
    }
}

ExecuteSafetyGate::Receipt ExecuteSafetyGate::removePermanently(const QString& path,
    GateFileManager& fileManager, const std::optional<QString>& temporaryDirectory,
    const std::optional<QString>& whisperModelsRoot, const std::optional<QString>& qwenModelsRoot,
    const QStringList& extraPermanentRoots)
{
    // These starting values are also the result when the path passes both checks but nothing
    // exists there, since no branch below then changes them.
    Receipt receipt { PathGate::resolvedPath(path), Mode::permanent, Outcome::missing(),
        Reason::alreadyMissing };
    const QString home = homeDirectory();
    const QString support = productVelmoraSupportRoot();
    // A folder named by the caller replaces both defaults instead of adding to them.
    const QStringList temporaryDirectories
        = temporaryDirectory ? QStringList { *temporaryDirectory } : defaultTemporaryDirectories();
    const QString whisperRoot = whisperModelsRoot.value_or(defaultWhisperModelsRoot());
    const QString qwenRoot = qwenModelsRoot.value_or(defaultQwenModelsRoot());
    const QString name = PathGate::lastComponent(path);

    // The rules are alternatives, and one match is enough. They test the path as given and know
    // nothing of the hard denials, so this must run only after isSecretOrHardDeny has let the path
    // through.
    const auto allowed = [&] {
        for (const QString& temporary : temporaryDirectories) {
            if (isAllowlistedPermanentTemp(path, temporary) || isAllowlistedEphemeralCapture(path, temporary)
                || isAllowlistedSupersededAnalysisRun(path, temporary, support, extraPermanentRoots))
                return true;
        }
        if (PathGate::isUnderRoot(path, whisperRoot) && name.endsWith(QLatin1String(".part")))
            return true;
        if (isAllowlistedInstalledWhisperModel(path, whisperRoot)
            || isAllowlistedInstalledQwenModel(path, qwenRoot)
            || isAllowlistedDebugRotateTarget(path, support)
            || isAllowlistedSessionSampleDay(path, support, extraPermanentRoots))
            return true;
        if (PathGate::isUnderRoot(path, support) && name.endsWith(QLatin1String(".tmp")))
            return true;
        if (isAllowlistedOllamaRuntimeStaging(path, support, extraPermanentRoots)
            || isAllowlistedRuntimeTransactionDownload(path, extraPermanentRoots))
            return true;
        // Looks through a staging name and ignores case: ".Slice_3.wav.velmora-staging" becomes
        // "slice_3.wav" and is allowed under the support root, just as the finished file is.
        const QString lowered = stagedTargetName(name).value_or(name).toLower();
        if (PathGate::isUnderRoot(path, support) && lowered.startsWith(QLatin1String("slice_"))
            && lowered.endsWith(QLatin1String(".wav")))
            return true;
        if (isAllowlistedSessionSegmentExport(path, support))
            return true;
        return isAllowlistedShortRecordOutboxScope(path, support, extraPermanentRoots)
            || isAllowlistedDiziRedizoDerivedWorkspace(path, support, extraPermanentRoots);
    };

    // Policy is settled before existence, so a forbidden path is reported as denied even when
    // nothing is there, and "missing" implies that the path was allowed.
    if (isSecretOrHardDeny(path, home)) {
        receipt.outcome = Outcome::deniedSecret();
        receipt.reason = Reason::secretOrSystemHardDeny;
    } else if (!allowed()) {
        receipt.outcome = Outcome::deniedNotAllowlisted();
        receipt.reason = Reason::permanentNotAllowlisted;
    } else if (fileManager.fileExists(path)) {
        if (auto removed = fileManager.removeItem(path); removed) {
            receipt.outcome = Outcome::removed();
            receipt.reason = Reason::allowlistedPermanent;
        } else {
            receipt.outcome = Outcome::failed(localizedDescription(removed.error(), fileManager));
            receipt.reason = Reason::removeItemFailed;
        }
    }
    publish(receipt);
    return receipt;
}

Result<ExecuteSafetyGate::Receipt> ExecuteSafetyGate::moveToTrash(
    const QString& path, GateFileManager& fileManager, const QStringList& extraTrashRoots)
{
    Receipt receipt { PathGate::resolvedPath(path), Mode::trash, Outcome::missing(), Reason::alreadyMissing };
    const QString support = productVelmoraSupportRoot();
    if (isSecretOrHardDeny(path, homeDirectory())) {
        receipt.outcome = Outcome::deniedSecret();
        receipt.reason = Reason::secretOrSystemHardDeny;
        publish(receipt);
        // Both refusals give the caller the same error, so only the published receipt tells a
        // secret place from one that is not on the list.
        return std::unexpected(writePermissionError());
    }
    // The model roots are fixed to the defaults here; a caller can widen the rule only through the
    // extra trash roots.
    if (!isAllowlistedTrash(
            path, support, defaultWhisperModelsRoot(), extraTrashRoots, defaultQwenModelsRoot())) {
        receipt.outcome = Outcome::deniedNotAllowlisted();
        receipt.reason = Reason::trashNotAllowlisted;
        publish(receipt);
        return std::unexpected(writePermissionError());
    }
    // An item already gone counts as success, so a repeated call does not fail.
    if (!fileManager.fileExists(path)) {
        publish(receipt);
        return receipt;
    }
    if (auto trashed = fileManager.trashItem(path); !trashed) {
        const QString message = localizedDescription(trashed.error(), fileManager);
        receipt.outcome = Outcome::failed(message);
        receipt.reason = Reason::trashItemFailed;
        publish(receipt);
        return std::unexpected(
            Error(ExecuteSafetyGateError { ExecuteSafetyGateError::kTrashFailed, message }));
    }
    receipt.outcome = Outcome::trashed();
    receipt.reason = Reason::allowlistedTrash;
    publish(receipt);
    return receipt;
}

Result<ExecuteSafetyGate::Receipt> ExecuteSafetyGate::removeInstalledModelPermanently(const QString& path,
    GateFileManager& fileManager, const QString& whisperModelsRoot, const QString& qwenModelsRoot)
{
    // Passing no temporary folder leaves the default ones in force. The receipt is already
    // published by this call, so nothing below publishes it again.
    const Receipt receipt
        = removePermanently(path, fileManager, std::nullopt, whisperModelsRoot, qwenModelsRoot);
    switch (receipt.outcome.kind) {
    case Outcome::Kind::removed:
    case Outcome::Kind::missing:
    // removePermanently does not produce this kind; it is listed so that the switch names every
    // one.
    case Outcome::Kind::trashed:
        return receipt;
    case Outcome::Kind::deniedSecret:
    case Outcome::Kind::deniedNotAllowlisted:
        return std::unexpected(writePermissionError());
    case Outcome::Kind::failed:
        break;
    }
    return std::unexpected(
        Error(ExecuteSafetyGateError { ExecuteSafetyGateError::kRemoveFailed, receipt.outcome.message }));
}

ExecuteSafetyGate::Receipt ExecuteSafetyGate::removeEmptyDirectoryPermanently(
    const QString& path, GateFileManager& fileManager, const QStringList& allowedParentRoots)
{
    Receipt receipt { PathGate::resolvedPath(path), Mode::permanent, Outcome::missing(),
        Reason::alreadyMissing };
    // The parent must equal an allowed root; lying somewhere below one is not enough. With "/a"
    // allowed, "/a/b" qualifies and "/a/b/c" does not.
    const QString parent = PathGate::resolvedPath(PathGate::deletingLastComponent(path));
    const bool parentAllowed = std::any_of(allowedParentRoots.begin(), allowedParentRoots.end(),
        [&](const QString& root) { return PathGate::resolvedPath(root) == parent; });

    if (isSecretOrHardDeny(path, homeDirectory())) {
        receipt.outcome = Outcome::deniedSecret();
        receipt.reason = Reason::secretOrSystemHardDeny;
    } else if (!parentAllowed) {
        receipt.outcome = Outcome::deniedNotAllowlisted();
        receipt.reason = Reason::emptyDirectoryParentNotAllowlisted;
    } else if (fileManager.fileExists(path)) {
        // The listing lets a folder with contents be reported under its own reason, apart from a
        // platform failure.
        const auto entries = fileManager.contentsOfDirectory(path);
        if (!entries) {
            receipt.outcome = Outcome::failed(localizedDescription(entries.error(), fileManager));
            receipt.reason = Reason::emptyDirectoryRemoveFailed;
        } else if (!entries->isEmpty()) {
            // Contents make this a refusal and not a failure, so publish logs it at info level
            // instead of error level.
            receipt.outcome = Outcome::deniedNotAllowlisted();
            receipt.reason = Reason::directoryNotEmpty;
        } else {
            // rmdir itself refuses a folder that gained an entry since the listing.
            const int err = path.isEmpty() ? EIO : fileManager.removeDirectory(PosixFile::encode(path));
            // Zero means success and other values are errno codes. An entry that appears after the
            // listing therefore ends as a remove failure, not as "directory-not-empty".
            if (err == 0) {
                receipt.outcome = Outcome::removed();
                receipt.reason = Reason::allowlistedEmptyDirectory;
            } else {
                receipt.outcome = Outcome::failed(localizedDescription(FileError::posix(err, path), fileManager));
                receipt.reason = Reason::emptyDirectoryRemoveFailed;
            }
        }
    }
    publish(receipt);
    return receipt;
}

ExecuteSafetyGate::Receipt ExecuteSafetyGate::removeVerifiedShortRecordMigrationFile(const QString& path,
    const QByteArray& expectedContents, const QString& archiveRoot, GateFileManager& fileManager)
{
    Receipt receipt { PathGate::resolvedPath(path), Mode::permanent, Outcome::missing(),
        Reason::alreadyMissing };
    // Filled in by fileExists in the chain below, so the existence test has to stay ahead of the
    // branch that reads it.
    bool isDirectory = false;
    if (isSecretOrHardDeny(path, homeDirectory())) {
        receipt.outcome = Outcome::deniedSecret();
        receipt.reason = Reason::secretOrSystemHardDeny;
    } else if (!fileManager.fileExists(path, &isDirectory)) {
        // Settled before the allow rule: a source already gone needs no check.
    } else if (isDirectory
        || !isAllowlistedVerifiedShortRecordMigrationFile(path, expectedContents, archiveRoot)) {
        // A directory is refused before the allow rule runs, because the test short-circuits;
        // there are no file bytes to compare with the expected ones.
        receipt.outcome = Outcome::deniedNotAllowlisted();
        receipt.reason = Reason::verifiedShortRecordMigrationSourceNotAllowlisted;
    } else if (auto removed = fileManager.removeItem(path); removed) {
        receipt.outcome = Outcome::removed();
        receipt.reason = Reason::verifiedShortRecordMigrationSource;
    } else {
        receipt.outcome = Outcome::failed(localizedDescription(removed.error(), fileManager));
        receipt.reason = Reason::verifiedShortRecordMigrationRemoveFailed;
    }
    publish(receipt);
    return receipt;
}

} // namespace velmora
