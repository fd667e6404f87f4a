/*
 * Plans where tracked records go when their folder moves, and checks before a write that a record
 * may still be overwritten. The planner turns each readable session state into a source and
 * destination pair, watching both the disk and the names it has already given out. Nothing here
 * moves a file or saves a state, so plans and checks describe only the moment of the call.
 * MoveFailure's rollback list decides both its code and its message.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"

#include "VelmoraTrovik/sessions/store/LongSessionStoreRecords.h"
#include "VelmoraTrovik/sessions/store/LongSessionTranscriptStore.h"

#include "VelmoraBase/core/LocalizedLiteral.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/files/PosixFile.h"
#include "VelmoraBase/text/Normalization.h"
#include "VelmoraBase/text/TextFolding.h"
#include "VelmoraBase/text/Utf8Decoder.h"

#include <QDir>
#include <QFileInfo>

#include <set>

namespace velmora::LongSessionRecordArchive {

namespace {

// "name.md" → ("name", "md"); the extension is the part after the last
// dot, none for a name without one or a hidden name's leading dot.
std::pair<QString, QString> stemAndExtension(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0)
        return { fileName, QString() };
    return { fileName.left(dot), fileName.mid(dot + 1) };
}

// The number goes before the last extension, so "a.b.md" with 2 becomes "a.b (2).md" and remains a
// ".md" file.
QString numberedName(const QString& stem, const QString& extension, int number)
{
    QString name = stem + QStringLiteral(" (") + QString::number(number) + u')';
    if (!extension.isEmpty())
        name += u'.' + extension;
    return name;
}

} // namespace

QString errorDomain(const MoveFailure&)
{
    return QStringLiteral("Velmora.LongSessionRecordArchive.MoveFailure");
}

int errorCode(const MoveFailure& failure)
{
    // Only the rollback list counts here, not the underlying error. errorMessage makes the same
    // test, so code and text stay in step.
    return failure.rollbackFailures.isEmpty() ? 1 : 2;
}

QString errorMessage(const MoveFailure& failure, AppLanguage language)
{
    if (failure.rollbackFailures.isEmpty())
        return localizedLiteral(language, "本次移动未完成，文件和记录位置已恢复。",
            "本次移動未完成，文件和記錄位置已恢復。",
            "The move did not finish. File locations and records were restored.");
    return localizedLiteral(language,
        "本次移动未完成，部分文件或记录位置未能恢复。请检查 Records 文件夹后重试。",
        "本次移動未完成，部分文件或記錄位置未能恢復。請檢查 Records 資料夾後重試。",
        "The move did not finish, and some file locations or records could not be restored. Check the "
        "Records "
        "folder before retrying.");
}

LocalizedMessage userFacingErrorMessage(const Error& error, LocalizedMessage fallback)
{
    if (error.as<ArchiveError>() || error.as<MoveFailure>())
        return LocalizedMessage(error.messages());
    return fallback;
}

velmora::Result<void> coordinateArchiveWrite(const RootAccess& root, const std::optional<QString>& source,
    const QString& destination, const CoordinatedArchiveWrite& body)
{
    // The lambda captures by reference, which relies on locked() running it before returning.
    return root.locked([&](const RootAccess::Locked& held) -> velmora::Result<void> {
        return body(held, source, destination);
    });
}

QString moveReservationKey(const QString& path, bool caseSensitive)
{
    // NFC gives one key to an "é" stored as a single code point and one stored as "e" plus an
    // accent.
    const QString composed = Normalization::nfc(CanonicalPath::standardized(path));
    if (caseSensitive)
        return composed;
    // Folded, "Notes.md" and "notes.md" share a key, so the second record of a batch cannot be
    // planned onto the first. The key is for comparing only; the planned path keeps its own
    // spelling.
    return TextFolding::folded(composed, FoldOptions(FoldOption::caseFold) | FoldOption::composed);
}

QList<TrackedArchiveMutation> trackedArchiveMutations(const QString& sourceFolder,
    const QString& destinationFolder, const QString& sessionsBaseDirectory,
    const CaseSensitivityQuestion& isCaseSensitive, bool resolvesCollisions)
{
    // The trailing slash keeps sibling folders out: "/r/Work/" matches "/r/Work/a.md" but not
    // "/r/Workshop/a.md".
    const QString prefix = CanonicalPath::standardized(sourceFolder) + u'/';
    const QString destinationRoot = CanonicalPath::standardized(destinationFolder);
    // Assuming insensitive costs at most a needless number, while wrongly assuming sensitive could
    // give two records one file.
    bool caseSensitive = false;
    if (isCaseSensitive) {
        if (const auto answer = isCaseSensitive(destinationRoot))
            caseSensitive = *answer;
    }

    std::set<QString> reserved;
    QList<TrackedArchiveMutation> mutations;
    // Sorting by name makes the numbering repeatable: of two sessions wanting the same name, the
    // one listed first keeps it. Entries that yield no state drop out in the loop.
    const QStringList sessions
        = QDir(sessionsBaseDirectory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : sessions) {
        const QString sessionDirectory = QDir(sessionsBaseDirectory).filePath(name);
        auto state = loadState(sessionDirectory);
        if (!state)
            continue;
        const QString source = CanonicalPath::standardized(state->filePath);
        if (!source.startsWith(prefix))
            continue;
        // Subfolders survive the move: with "/r/Old" going to "/r/New", "/r/Old/x/a.md" is planned
        // as "/r/New/x/a.md".
        QString destination = destinationRoot + u'/' + source.mid(prefix.size());
        // Both tests are needed, because destinations planned earlier in this loop are not on disk
        // yet. Without resolvesCollisions a taken destination stays in the plan as it is.
        if (resolvesCollisions
            && (FileStamp::mayExist(destination)
                || reserved.contains(moveReservationKey(destination, caseSensitive)))) {
            const QFileInfo preferred(destination);
            const auto [stem, extension] = stemAndExtension(preferred.fileName());
            // If "a.md" is on disk and "a (2).md" is already reserved, this settles on "a (3).md".
            for (int number = 2;; ++number) {
                const QString candidate
                    = QDir(preferred.path()).filePath(numberedName(stem, extension, number));
                if (!FileStamp::mayExist(candidate)
                    && !reserved.contains(moveReservationKey(candidate, caseSensitive))) {
                    destination = candidate;
                    break;
                }
            }
        }
        // Unnumbered names are reserved too, otherwise a later session could be given the same
        // one.
        reserved.insert(moveReservationKey(destination, caseSensitive));
        TrackedArchiveMutation mutation;
        mutation.stateURL = QDir(sessionDirectory).filePath(stateFileName());
        mutation.sourceURL = source;
        mutation.destinationURL = destination;
        // Both copies come from the one state loaded above and differ only in filePath, so saving
        // the original undoes exactly this change.
        mutation.originalState = *state;
        mutation.updatedState = *state;
        mutation.updatedState.filePath = destination;
        mutations.append(std::move(mutation));
    }
    return mutations;
}

bool isNumberedCollisionVariant(const QString& candidate, const QString& preferred)
{
    const QFileInfo candidateInfo(CanonicalPath::standardized(candidate));
    const QFileInfo preferredInfo(CanonicalPath::standardized(preferred));
    if (candidateInfo.path() != preferredInfo.path())
        return false;
    const auto [candidateStem, candidateExtension] = stemAndExtension(candidateInfo.fileName());
    const auto [preferredStem, preferredExtension] = stemAndExtension(preferredInfo.fileName());
    if (candidateExtension != preferredExtension)
        return false;
    const QString opening = preferredStem + QStringLiteral(" (");
    if (!candidateStem.startsWith(opening) || !candidateStem.endsWith(u')'))
        return false;
    // The final 1 drops the closing parenthesis. For "notes (3)" against "notes", 9 - 7 - 1 leaves
    // the single character "3". The length cannot go negative, since the opening ends in "(" and
    // the stem in ")".
    const QString between = candidateStem.mid(opening.size(), candidateStem.size() - opening.size() - 1);
    if (between.isEmpty())
        return false;
    bool ok = false;
    const qlonglong number = between.toLongLong(&ok, 10);
    // "notes (2).md" passes, but "notes (1).md" does not, as the planner's numbers start at 2.
    return ok && number > 1;
}

velmora::Result<void> requireUnchangedArchive(const QString& path, const std::optional<QString>& expectedText)
{
    if (!expectedText) {
        // No expected text means the caller counts on a free path, so anything found there is a
        // change.
        if (FileStamp::mayExist(path))
            return std::unexpected(Error(ArchiveError::archivedDocumentChangedDuringWrite));
        return {};
    }
    // Taking the identity on both sides of the read catches a file replaced meanwhile, when the
    // text just compared would belong to a file no longer at this path.
    const auto before = fileIdentity(path, ItemType::regularFile);
    if (!before)
        return std::unexpected(before.error());
    const auto bytes = PosixFile::readFile(path);
    if (!bytes)
        return std::unexpected(Error(bytes.error()));
    const auto text = Utf8Decoder::decode(*bytes);
    if (!text)
        return std::unexpected(Error(text.error()));
    const auto after = fileIdentity(path, ItemType::regularFile);
    if (!after)
        return std::unexpected(after.error());
    if (*text != *expectedText || *after != *before)
        return std::unexpected(Error(ArchiveError::archivedDocumentChangedDuringWrite));
    return {};
}

velmora::Result<void> requireNoContinuationRawConflict(const QString& sessionDirectory,
    const LongSessionRecordDocument::Document& external, const LongSessionRecordDocument::Document& app,
    const ArchiveState& state)
{
    const auto bytes = PosixFile::readFile(
        QDir(sessionDirectory).filePath(LongSessionTranscriptStore::manifestFileName()));
    if (!bytes)
        return {};
    const auto manifest = LongSessionTranscriptStore::Manifest::decode(*bytes);
    if (!manifest || !manifest->recordingBatches || manifest->recordingBatches->isEmpty())
        return {};
    // Equal transcripts pass before any history is consulted, since neither side has anything to
    // lose.
    const QString externalRaw = external.sectionHashes().raw;
    const QString appRaw = app.sectionHashes().raw;
    if (externalRaw == appRaw)
        return {};
    // Each side is measured against its own stored hash, and a missing hash counts as changed.
    // With A stored for both, file B and app A pass, while file B and app C conflict.
    const bool fileUnchanged = state.sectionSHA256 && state.sectionSHA256->raw == externalRaw;
    const bool appUnchanged = state.appSectionSHA256 && state.appSectionSHA256->raw == appRaw;
    if (fileUnchanged || appUnchanged)
        return {};
    return std::unexpected(Error(ArchiveError::continuationSourceConflict));
}

} // namespace velmora::LongSessionRecordArchive
