/*
 * Builds the built-in guide as an ordinary record folder of the session store and later judges
 * whether that folder is still untouched. Seeding writes texts and manifest through a store opened
 * on a staging folder, then renames that folder to the guide's fixed name as its last step. The
 * untouched test runs the other way: folder name, manifest fields, then the text compared with
 * freshly built bodies. Both sides depend on the same title and body functions, so a change to
 * those texts affects guides already on disk. The session store environment supplies the clock and
 * the file manager.
 */
#include "VelmoraTrovik/onboarding/StarterGuideDocument.h"

#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreEnvironment.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/text/TextMetrics.h"
#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace velmora {

namespace {

using Store = LongSessionTranscriptStore;

// Serves as folder name, as the text parsed into the session id and as the right side of an
// upper-cased comparison, so the archive's constant has to be upper-case UUID text.
QString guideFolderName()
{
    return LongSessionRecordArchive::starterGuideSessionID();
}

// Anything at the path, a dangling link included.
bool itemExists(const QString& path)
{
    // lstat does not follow a link at the end of the path. Any failure, such as a denied parent
    // folder, also reads as "nothing there"; the final rename in seedIfNeeded still refuses to
    // replace an existing item.
    struct stat status { };
    return ::lstat(PosixFile::encode(path).constData(), &status) == 0;
}

// Turns "\r\n# A\r\nB\r\n" into "# A\nB". Only CRLF pairs and the two ends are evened out; a
// changed blank line or space inside the text still counts as an edit.
QString normalizedGuideText(const QString& text)
{
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return TextTrimming::trimmedWhitespacesAndNewlines(normalized);
}

// An unreadable file and bytes that do not decode give the same empty result, as the one caller
// treats both as "not the untouched guide".
std::optional<QString> readUtf8(const QString& path)
{
    const auto bytes = PosixFile::readFile(path);
    if (!bytes)
        return std::nullopt;
    auto text = Utf8Decoder::decode(*bytes);
    if (!text)
        return std::nullopt;
    return *text;
}

// What an earlier seed left when it was cut short; it never holds the
// user's data, since a guide the user can see lives under the guide's name.
Result<void> removeSeedingLeftover(
    const QString& folder, const QString& sessionsBaseDirectory, GateFileManager& files)
{
    // Removal takes the claim rather than a path, so a refused claim ends here with the folder
    // left in place.
    const auto claim = ExecuteSafetyGate::claimWorkDirectory(
        folder, ExecuteSafetyGate::WorkDirectoryPurpose::starterGuideSeeding, sessionsBaseDirectory, files);
    if (!claim)
        return std::unexpected(claim.error());
    return ExecuteSafetyGate::removeClaimedWorkDirectory(*claim, files);
}

} // namespace

QUuid StarterGuideDocument::sessionUUID()
{
    // Has no fallback: the id text must parse.
    return *UuidText::parse(guideFolderName());
}

QString StarterGuideDocument::languageCode(AppLanguage language)
{
    return toString(language);
}

// Two comparisons cover three languages because displayTitle returns the same text for zhCN and
// zhTW. A missing title counts as changed.
bool StarterGuideDocument::isUnmodifiedBuiltInTitle(const std::optional<QString>& title)
{
    if (!title)
        return false;
    const QString trimmed = TextTrimming::trimmedWhitespacesAndNewlines(*title);
    return trimmed == displayTitle(AppLanguage::zhCN) || trimmed == displayTitle(AppLanguage::en);
}

bool StarterGuideDocument::isUnmodifiedLocalStarterSession(
    const QString& directory, const LongSessionTranscriptStore::Environment& store)
{
    // Drops a trailing slash; for "/records/ID/" QFileInfo::fileName() would otherwise be empty
    // and the name check would fail.
    const QString folder = QDir::cleanPath(directory);
    if (QFileInfo(folder).fileName().toUpper() != guideFolderName())
        return false;
    if (!QFileInfo(folder).isDir())
        return false;
    const auto manifestBytes = PosixFile::readFile(PosixFile::join(folder, Store::manifestFileName()));
    if (!manifestBytes)
        return false;
    const auto manifest = Store::Manifest::decode(*manifestBytes);
    if (!manifest)
        return false;
    // These checks come before the store is opened, so a record that already differs here is
    // turned away without a load that could change its files.
    if (manifest->isManualNote != true || manifest->structuredCharacterCount != 0
        || !manifest->segments.isEmpty() || manifest->recordingBatches
        || !isUnmodifiedBuiltInTitle(manifest->displayTitle))
        return false;
    // Completes an edit or continuation a crash interrupted, so that the
    // text read below is the one the user sees; its verdict does not count.
    (void)Store(folder, store).load();
    const std::optional<QString> text = readUtf8(Store::preferredRawURL(folder));
    if (!text || TextTrimming::isBlank(*text))
        return false;
    const QString normalized = normalizedGuideText(*text);
    // Every language is tried because the interface language may have changed since the seed.
    // Title and text are judged separately, so an English title over a zhTW body still passes.
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        if (normalized == normalizedGuideText(markdownBody(language)))
            return true;
    }
    return false;
}

QString StarterGuideDocument::seedingFolderName()
{
    // Lies directly beside the guide folder, so the closing move is a rename within one parent
    // folder and not a copy.
    return u'.' + guideFolderName() + QStringLiteral(".seeding");
}

// False is a normal answer, meaning the name was taken; errors travel separately. A failure after
// staging has begun leaves the staging folder for the next call to clear.
Result<bool> StarterGuideDocument::seedIfNeeded(AppLanguage language, const QString& personalFolderName,
    const QString& sessionsBaseDirectory, const LongSessionTranscriptStore::Environment& store)
{
    const QString guide = PosixFile::join(sessionsBaseDirectory, guideFolderName());
    // Whatever is there, the guide as seeded, edited or something else, stays.
    if (itemExists(guide))
        return false;
    const QString seeding = PosixFile::join(sessionsBaseDirectory, seedingFolderName());
    if (itemExists(seeding)) {
        if (auto removed = removeSeedingLeftover(seeding, sessionsBaseDirectory, store.files); !removed)
            return std::unexpected(removed.error());
    }

    // One reading of the clock serves creation, update and edit time, so the three agree exactly.
    const QDateTime now = store.clock.wallNow();
    const QString body = markdownBody(language);
    const Store staged(seeding, store);
    const Result<Store::Manifest> created
        = staged.createManualNote(now, personalFolderName, displayTitle(language));
    if (!created)
        return std::unexpected(created.error());
    // The edited and the raw transcript start out with identical text.
    if (auto written = staged.replaceTextFile(staged.editedRawURL(), body); !written)
        return std::unexpected(written.error());
    if (auto written = staged.replaceTextFile(staged.rawURL(), body); !written)
        return std::unexpected(written.error());
    // Starts from the manifest the store created, so fields not assigned below keep the store's
    // values.
    Store::Manifest manifest = *created;
    // The staging folder's name is no session id: the guide's own is set here.
    manifest.sessionID = sessionUUID();
    manifest.updatedAt = now;
    manifest.rawEditedAt = now;
    manifest.displayTitleSource = LongSessionDisplayTitleSource::user;
    manifest.isManualNote = true;
    manifest.previewText = previewText(language);
    manifest.insights.reset();
    // Counted from the very text written above, so the figure follows the chosen language.
    manifest.rawCharacterCount = qint64(TextMetrics::nonBlankScalarCount(body));
    // The untouched test requires exactly zero here, an empty segment list and no recording
    // batches.
    manifest.structuredCharacterCount = 0;
    if (auto written = staged.writeManifest(manifest); !written)
        return std::unexpected(written.error());

    // Whole or not at all under the guide's name, and never over a folder
    // that appeared meanwhile.
    const auto moved = AtomicRename::renameNoReplace(seeding, guide);
    if (moved)
        return true;
    // Another seed or process took the name after the check at the top. Its folder wins, the
    // staged copy is removed, and the answer is the same false as for a guide found at the start.
    if (moved.error().fileCode() == FileErrorCode::NSFileWriteFileExistsError) {
        if (auto removed = removeSeedingLeftover(seeding, sessionsBaseDirectory, store.files); !removed)
            return std::unexpected(removed.error());
        return false;
    }
    return std::unexpected(Error(moved.error()));
}

LongSessionRecordArchive::StarterGuideOperations StarterGuideDocument::operations(
    const LongSessionTranscriptStore::Environment& store)
{
    LongSessionRecordArchive::StarterGuideOperations operations;
    // Drops the bool: "written now" and "already there" both become plain success, and only errors
    // reach the archive.
    operations.seedIfNeeded = [&store](AppLanguage language, const QString& personalFolderName,
                                  const QString& sessionsBaseDirectory) -> Result<void> {
        const Result<bool> seeded = seedIfNeeded(language, personalFolderName, sessionsBaseDirectory, store);
        if (!seeded)
            return std::unexpected(seeded.error());
        return {};
    };
    operations.isUnmodifiedLocalStarterSession
        = [&store](const QString& directory) { return isUnmodifiedLocalStarterSession(directory, store); };
    operations.markdownBody
        = [](AppLanguage language) -> std::optional<QString> { return markdownBody(language); };
    return operations;
}

} // namespace velmora
