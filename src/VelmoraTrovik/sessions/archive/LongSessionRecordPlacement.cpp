/*
 * Works out the path a record is written to, moved to or found at. For a write,
 * archiveDestinationDirectory yields the folder, and archiveTargetURL weighs the desired name
 * against the current file, turning to availableURL when a free name is needed. desiredArchiveURL
 * rewrites the leading folders of an existing path for another area. currentArchiveURL goes from a
 * session folder through its saved state to a verified file. The results are paths; writing or
 * moving the file is left to the caller.
 */
#include "VelmoraTrovik/sessions/archive/LongSessionRecordPlacement.h"
#include "VelmoraTrovik/sessions/store/LongSessionStoreSupport.h"

#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolders.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordIdentity.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordMutations.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordNaming.h"
#include "VelmoraTrovik/values/LongSessionRecordFolderNames.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/hash/UuidText.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace velmora::LongSessionRecordArchive {

namespace {

using longsession_store::itemExists;

QString numbered(const QString& path, int n)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The last dot starts the extension, so "a.b.md" with 2 gives "a.b (2).md". A dot at position
    // 0 does not count, which keeps a name such as ".md" whole in front of the number.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    return QDir(info.path()).filePath(base + QStringLiteral(" (") + QString::number(n) + u')' + extension);
}

// The first remaining folder's new name when a record changes area.
QString renamedForArea(const QString& folder, bool intoRecordFolder)
{
    // Matching ignores letter case, but a folder that matches no name is returned in its own
    // spelling. Chinese names are accepted only on the way to the default area; on the way into a
    // record folder the result is an English name.
    const QString lower = folder.toLower();
    if (intoRecordFolder) {
        if (lower == u"meeting_velmora")
            return QStringLiteral("Meeting");
        if (lower == u"personal_velmora")
            return QStringLiteral("Personal");
        return folder;
    }
    if (lower == u"meeting" || lower == u"会议")
        return QStringLiteral("Meeting_Velmora");
    if (lower == u"personal" || lower == u"个人")
        return QStringLiteral("Personal_Velmora");
    return folder;
}

} // namespace

QString categoryFolderName(LongSessionPromptPurpose purpose, bool chinesePath)
{
    switch (purpose) {
    case LongSessionPromptPurpose::meeting:
        return chinesePath ? QStringLiteral("会议") : QStringLiteral("Meeting");
    case LongSessionPromptPurpose::personal:
        return chinesePath ? QStringLiteral("个人") : QStringLiteral("Personal");
    }
    return {};
}

QString defaultAreaFolderName(LongSessionPromptPurpose purpose)
{
    return purpose == LongSessionPromptPurpose::personal ? QStringLiteral("Personal_Velmora")
                                                         : QStringLiteral("Meeting_Velmora");
}

LongSessionPromptPurpose effectiveArchivePurpose(
    LongSessionPromptPurpose requested, const std::optional<bool>& isManualNote)
{
    // An unset flag counts as "not a manual note", so the requested purpose stands.
    return isManualNote.value_or(false) ? LongSessionPromptPurpose::personal : requested;
}

QString archiveDestinationDirectory(const QString& root, const std::optional<QString>& requestedFolderName,
    LongSessionPromptPurpose effectivePurpose, bool chinesePath)
{
    const QDir base(CanonicalPath::standardized(root));
    const std::optional<QString> folder = normalizedConfiguredFolderName(requestedFolderName);
    if (!folder)
        return base.filePath(defaultAreaFolderName(effectivePurpose));
    return base.filePath(*folder + u'/' + categoryFolderName(effectivePurpose, chinesePath));
}

QString availableURL(const QString& desired, const IsReservedURL& isReserved)
{
    // isReserved may be empty, and calling an empty std::function throws, hence the test before
    // the call.
    const auto taken
        = [&](const QString& path) { return itemExists(path) || (isReserved && isReserved(path)); };
    if (!taken(desired))
        return desired;
    for (int n = 2;; ++n) {
        // Numbered from the desired path, not from the last candidate: after "a (2).md" comes "a
        // (3).md", not "a (2) (3).md".
        const QString candidate = numbered(desired, n);
        if (!taken(candidate))
            return candidate;
    }
}

bool isLegacyRecord(const std::optional<ArchiveState>& state, const QString& fileText,
    const QString& appRendering, const QString& sessionMarker)
{
    // A missing state passes this test as well as a state without a hash; the text comparison then
    // decides.
    if (state && state->contentSHA256)
        return false;
    return fileText != appRendering
        && fileText != appRendering + QStringLiteral("\n\n") + sessionMarker + u'\n';
}

QString archiveTargetURL(const ArchiveTargetQuestion& question)
{
    const std::optional<QString>& current = question.currentURL;
    // Tested before the legacy case, so a record whose title was changed in the file stays put
    // even when it is also a legacy one.
    if (question.externalTitleChanged && current)
        return *current;
    if (question.isLegacyRecord)
        return availableURL(question.desiredURL);
    const bool hasContentHash = question.state && question.state->contentSHA256;
    if (hasContentHash && current) {
        // Without section hashes there is no title to compare with, and the title counts as
        // changed.
        const bool titleUnchanged = question.state->sectionSHA256
            && question.state->sectionSHA256->title == question.documentTitleHash;
        KeepInPlaceQuestion keep;
        keep.state = question.state;
        keep.existingRecord = current;
        keep.titleChanged = !titleUnchanged;
        keep.requestedFolderName = normalizedConfiguredFolderName(question.requestedFolderName);
        keep.root = question.root;
        keep.destinationFolder = question.destinationFolder;
        if (keepsExistingRecordInPlace(keep))
            return *current;
        // The current file itself occupies its number. With "T.md" and the current "T (2).md" both
        // present, availableURL would answer "T (3).md" and the record would move on without a
        // reason.
        if (isNumberedCollisionVariant(*current, question.desiredURL))
            return *current;
    }
    // Needed for states without a content hash too: availableURL would find the record's own file
    // in the way and number it.
    if (current && CanonicalPath::standardized(*current) == CanonicalPath::standardized(question.desiredURL))
        return *current;
    return availableURL(question.desiredURL);
}

velmora::Result<QString> desiredArchiveURL(
    const QString& file, const std::optional<QString>& targetFolder, const QString& root)
{
    const auto invalid = [] { return std::unexpected(Error(ArchiveError::invalidArchiveState)); };
    const QString base = CanonicalPath::standardized(root);
    const QString standardizedFile = CanonicalPath::standardized(file);
    if (standardizedFile == base)
        return invalid();
    const std::optional<QString> relative = CanonicalPath::relativeInside(standardizedFile, base);
    if (!relative)
        return std::unexpected(Error(ArchiveError::unsafeArchivePath));
    QStringList components = relative->split(u'/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        return invalid();

    // A reference into the list, not to be read once removeFirst has run below.
    const QString& first = components.first();
    // A legacy category name is ambiguous: it is a default folder unless the folder on disk is
    // marked as a configured record folder.
    const bool firstIsDefaultFolder = containsNameIgnoringCase(defaultSystemDirectoryNames(), first)
        || (containsNameIgnoringCase(legacyDefaultCategoryNames(), first)
            && !isMarkedConfiguredFolder(QDir(base).filePath(first)));
    // A file directly in the root has no folder to drop; its single component is the file name.
    if (components.size() == 1) {
        if (isReservedDirectoryName(first))
            return invalid();
    } else if (!firstIsDefaultFolder) {
        if (isReservedDirectoryName(first) || !normalizedConfiguredFolderName(first))
            return invalid();
        components.removeFirst();
    }

    const std::optional<QString> target = normalizedConfiguredFolderName(targetFolder);
    QStringList result;
    if (target)
        result.append(*target);
    // Stops before the file name and renames only the first folder. If "Work" is a record folder,
    // "Work/会议/a.md" has lost "Work" by now and becomes "Meeting_Velmora/a.md" without a target,
    // or "Team/会议/a.md" for the target "Team".
    for (qsizetype i = 0; i + 1 < components.size(); ++i)
        result.append(i == 0 ? renamedForArea(components[i], target.has_value()) : components[i]);
    result.append(components.last());
    return CanonicalPath::standardized(base + u'/' + result.join(u'/'));
}

std::optional<QString> currentArchiveURL(const QString& sessionDirectory,
    const std::optional<QString>& baseDirectory, const RecordsRootSources& sources)
{
    std::lock_guard guard(synchronizationLock());
    const auto root = resolvedRecordsRoot(baseDirectory, sources);
    if (!root)
        return std::nullopt;
    // The session's identity is its folder name; a folder not named by a UUID has no record to
    // look up.
    const std::optional<QUuid> id
        = UuidText::parse(QFileInfo(CanonicalPath::standardized(sessionDirectory)).fileName());
    if (!id)
        return std::nullopt;
    const auto state = loadState(sessionDirectory);
    if (!state)
        return std::nullopt;
    const QString path = CanonicalPath::standardized(state->filePath);
    // Location and suffix are checked before the identity check, so a state pointing outside the
    // root does not get that far.
    if (!isSafeArchiveLocation(path, *root) || !path.endsWith(QStringLiteral(".md"), Qt::CaseInsensitive))
        return std::nullopt;
    if (!verifiedFileIdentity(path, UuidText::format(*id)))
        return std::nullopt;
    return path;
}

} // namespace velmora::LongSessionRecordArchive
