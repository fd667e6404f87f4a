#include "VelmoraTrovik/recordsync/RecordsMigrationPlan.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/dates/DateFormatter.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraBase/json/JsonReader.h"
#include "VelmoraBase/text/Utf8Decoder.h"
#include "VelmoraRecords/document/MarkdownRecord.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/sessions/archive/LongSessionRecordFolderOperations.h"
#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

#include <QTimeZone>

namespace velmora {

namespace {

using SyncError = RecordsSyncConfiguration::SyncError;
using Migration = RecordsLibraryMigration;
using Document = RecordsMigrationPlan::Document;

const QString kStateFileName = QStringLiteral("record-archive.json");

std::unexpected<Error> refused(SyncError error)
{
    return std::unexpected(Error(error));
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

bool isShortFolder(const QString& name)
{
    return name == QStringLiteral("短录音") || name == QStringLiteral("短錄音")
        || name == QStringLiteral("Short Records");
}

// The configuration files (and their cloud placeholders) whose presence
// says that a destination already holds a library.
const QStringList& libraryMarkers()
{
    static const QStringList markers { QStringLiteral(".velmora-folders.md"),
        QStringLiteral("..velmora-folders.md.icloud"), QStringLiteral(".velmora-lexicon.md"),
        QStringLiteral("..velmora-lexicon.md.icloud"), QStringLiteral(".velmora-records.md"),
        QStringLiteral("..velmora-records.md.icloud") };
    return markers;
}

QString normalizedGuideText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed();
}

// True for an unedited built-in starter guide going into a destination that
// has a guide already or any library.
bool skipsStarterGuide(const QByteArray& bytes, const std::optional<QUuid>& identity,
    const RecordsMigrationPlan::StarterGuide& guide, const std::set<QUuid>& destinationIdentities,
    bool destinationHoldsLibrary)
{
    static const QUuid guideID = *UuidText::parse(LongSessionRecordArchive::starterGuideSessionID());
    if (!identity || *identity != guideID || !guide.markdownBody)
        return false;
    if (!destinationIdentities.contains(*identity) && !destinationHoldsLibrary)
        return false;
    const auto text = Utf8Decoder::decode(bytes);
    if (!text)
        return false;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto record = MarkdownRecord::parse(*text, QUuid::createUuid(), now, now);
    if (!record)
        return false;
    const QString raw = normalizedGuideText(record->rawText());
    for (const AppLanguage language : { AppLanguage::zhCN, AppLanguage::zhTW, AppLanguage::en }) {
        const auto body = guide.markdownBody(language);
        if (body && normalizedGuideText(*body) == raw)
            return true;
    }
    return false;
}

QString collisionName(const QString& folder, const QString& name)
{
    const QString day = name.chopped(3);
    return folder + QLatin1Char('/') + day + QStringLiteral("（迁入副本-")
        + UuidText::format(QUuid::createUuid()).left(8) + QStringLiteral("）.md");
}

} // namespace

Result<std::optional<QUuid>> RecordsMigrationPlan::identity(const QByteArray& bytes)
{
    const auto text = Utf8Decoder::decode(bytes);
    if (!text)
        return refused(SyncError::unsafePath);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto record = MarkdownRecord::parse(*text, QUuid::createUuid(), now, now);
    if (!record) {
        if (record.error().kind != RecordLibraryError::Kind::invalidDocument)
            return std::unexpected(Error(record.error()));
        namespace Doc = LongSessionRecordDocument;
        const std::optional<QString> named = Doc::sessionIdentity(*text, Doc::AfterMarker::anyText);
        // A marker whose identity does not read (a space after the colon, a
        // cut identity, a second marker) names no session: the record is
        // unmarked text and is copied as it is.
        if (!named)
            return std::optional<QUuid>();
        // Text another program appended after the marker: still the
        // session's record, as the long-session archive reads it.
        if (!Doc::sessionIdentity(*text))
            return std::optional<QUuid>(UuidText::parse(*named));
        return std::unexpected(Error(record.error()));
    }
    if (!record->markdown().contains(MarkdownRecord::identityMarker))
        return std::optional<QUuid>();
    return std::optional<QUuid>(record->id());
}

Result<QByteArray> RecordsMigrationPlan::transformed(
    const QByteArray& bytes, const std::optional<QUuid>& replacement)
{
    if (!replacement)
        return bytes;
    const auto text = Utf8Decoder::decode(bytes);
    if (!text)
        return refused(SyncError::conflictingDocument);
    auto carried = identity(bytes);
    if (!carried)
        return std::unexpected(carried.error());
    if (!*carried)
        return refused(SyncError::conflictingDocument);
    const qsizetype marker = text->indexOf(MarkdownRecord::identityMarker);
    if (marker < 0)
        return refused(SyncError::conflictingDocument);
    const qsizetype start = marker + MarkdownRecord::identityMarker.size();
    const qsizetype end = text->indexOf(MarkdownRecord::commentClose, start);
    if (end < 0)
        return refused(SyncError::conflictingDocument);
    QString rewritten = *text;
    rewritten.replace(start, end - start, UuidText::format(*replacement));
    return rewritten.toUtf8();
}

bool RecordsMigrationPlan::isDailyName(const QString& name)
{
    if (name.size() != 13 || !name.endsWith(QLatin1String(".md")))
        return false;
    for (qsizetype i = 0; i < 10; ++i) {
        const QChar c = name.at(i);
        const bool dash = i == 4 || i == 7;
        if (dash ? c != QLatin1Char('-') : (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return false;
    }
    static const DateFormatter formatter(
        QStringLiteral("yyyy-MM-dd"), QStringLiteral("en_US_POSIX"), QTimeZone::utc());
    const QString day = name.left(10);
    const auto date = formatter.parse(day);
    return date && formatter.format(*date) == day;
}

Result<std::map<QString, QString>> RecordsMigrationPlan::destinationRevisions(const QString& root)
{
    std::map<QString, QString> revisions;
    if (!FileStamp::mayExist(root))
        return revisions;
    auto listed = Migration::markdownFiles(root);
    if (!listed)
        return std::unexpected(listed.error());
    for (const QString& file : *listed) {
        auto bytes = Migration::read(file);
        if (!bytes)
            return std::unexpected(bytes.error());
        revisions[file.mid(root.size() + 1)] = Migration::revision(*bytes);
    }
    return revisions;
}

Result<RecordsMigrationPlan> RecordsMigrationPlan::make(const QStringList& roots, const QString& destination,
    const QString& sessionsRoot, const QString& accountScope, const StarterGuide& starterGuide,
    const RecordsMigrationPlan* prior, const RecordsLibraryMigration::ValidateContext& validateContext)
{
    // The destination as it is.
    QStringList destinationFiles;
    if (FileStamp::mayExist(destination)) {
        auto listed = Migration::markdownFiles(destination);
        if (!listed)
            return std::unexpected(listed.error());
        destinationFiles = std::move(*listed);
    }
    std::set<QUuid> destinationIdentities;
    for (const QString& file : destinationFiles) {
        auto bytes = Migration::read(file);
        if (!bytes)
            return std::unexpected(bytes.error());
        auto carried = identity(*bytes);
        if (!carried)
            return std::unexpected(carried.error());
        if (*carried)
            destinationIdentities.insert(**carried);
    }
    bool holdsLibrary = !destinationFiles.isEmpty();
    for (qsizetype i = 0; !holdsLibrary && i < libraryMarkers().size(); ++i)
        holdsLibrary = FileStamp::mayExist(destination + QLatin1Char('/') + libraryMarkers().at(i));

    // Every source record, in listing order.
    RecordsMigrationPlan plan;
    for (qsizetype k = 0; k < roots.size(); ++k) {
        const QString& root = roots.at(k);
        if (!FileStamp::mayExist(root))
            continue;
        auto listed = Migration::markdownFiles(root);
        if (!listed)
            return std::unexpected(listed.error());
        for (const QString& file : *listed) {
            if (auto valid = validateContext(); !valid)
                return std::unexpected(valid.error());
            auto bytes = Migration::read(file);
            if (!bytes)
                return std::unexpected(bytes.error());
            Document document;
            document.sourceRoot = int(k);
            document.sourceRelativePath = file.mid(root.size() + 1);
            auto carried = identity(*bytes);
            if (!carried)
                return std::unexpected(carried.error());
            document.originalIdentity = *carried;
            document.skipCopyForExistingCloudStarterGuide
                = skipsStarterGuide(*bytes, *carried, starterGuide, destinationIdentities, holdsLibrary);
            document.destinationRelativePath = k == 0
                ? document.sourceRelativePath
                : lastComponent(root) + QLatin1Char('/') + document.sourceRelativePath;
            document.sourceRevision = Migration::revision(*bytes);
            document.destinationRevision = document.sourceRevision;
            plan.documents.push_back(std::move(document));
        }
    }
    auto& documents = plan.documents;

    // Records that share one session identity: the session's state file
    // names the one it owns; the others get new identities.
    std::set<QUuid> used;
    std::map<QUuid, std::vector<size_t>> groups;
    for (size_t i = 0; i < documents.size(); ++i) {
        if (documents[i].isCopied() && documents[i].originalIdentity) {
            used.insert(*documents[i].originalIdentity);
            groups[*documents[i].originalIdentity].push_back(i);
        }
    }
    for (const auto& [shared, members] : groups) {
        if (members.size() < 2)
            continue;
        for (const size_t member : members) {
            if (documents[member]
                    .sourceRelativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)
                    .contains(Migration::kDeletedDirectoryName))
                return refused(SyncError::conflictingDocument);
        }
        const QString stateFile
            = sessionsRoot + QLatin1Char('/') + UuidText::format(shared) + QLatin1Char('/') + kStateFileName;
        if (auto contained = Migration::validatePath(stateFile, { sessionsRoot }); !contained)
            return std::unexpected(contained.error());
        if (!FileStamp::mayExist(stateFile))
            return refused(SyncError::conflictingDocument);
        auto stateBytes = Migration::read(stateFile);
        if (!stateBytes)
            return std::unexpected(stateBytes.error());
        auto state = JsonReader::parse(*stateBytes);
        if (!state)
            return std::unexpected(Error(state.error()));
        auto filePath = state->required<QString>(u"filePath");
        if (!filePath)
            return std::unexpected(Error(filePath.error()));
        if (!filePath->startsWith(QLatin1Char('/')))
            return refused(SyncError::conflictingDocument);
        // Both sides resolved: the archive may have written the path through
        // a linked folder that the canonical roots no longer show.
        const QString ownerPath = CanonicalPath::resolved(CanonicalPath::standardized(*filePath));
        std::vector<size_t> owners;
        for (const size_t member : members) {
            const QString source = CanonicalPath::standardized(roots.at(documents[member].sourceRoot)
                + QLatin1Char('/') + documents[member].sourceRelativePath);
            if (source == ownerPath || CanonicalPath::resolved(source) == ownerPath)
                owners.push_back(member);
        }
        if (owners.size() != 1)
            return refused(SyncError::conflictingDocument);
        plan.ownership.push_back({ stateFile, Migration::revision(*stateBytes) });
        for (const size_t member : members) {
            if (member == owners.front())
                continue;
            Document& document = documents[member];
            std::optional<QUuid> replacement;
            if (prior) {
                for (const Document& earlier : prior->documents) {
                    if (earlier.sourceRoot == document.sourceRoot
                        && earlier.sourceRelativePath == document.sourceRelativePath
                        && earlier.originalIdentity == shared && earlier.replacementIdentity) {
                        if (used.contains(*earlier.replacementIdentity))
                            return refused(SyncError::conflictingDocument);
                        replacement = earlier.replacementIdentity;
                        break;
                    }
                }
            }
            while (!replacement) {
                const QUuid drawn = QUuid::createUuid();
                if (!used.contains(drawn) && !destinationIdentities.contains(drawn))
                    replacement = drawn;
            }
            used.insert(*replacement);
            document.replacementIdentity = replacement;
        }
    }

    // Copies that would land on one path: only a daily short-record file of
    // the same day in the primary root and in a short-record root is
    // resolved, by giving the primary's copy a collision name.
    std::set<QString> taken;
    std::map<QString, std::vector<size_t>> byDestination;
    for (size_t i = 0; i < documents.size(); ++i) {
        if (!documents[i].isCopied())
            continue;
        taken.insert(documents[i].destinationRelativePath);
        byDestination[documents[i].destinationRelativePath].push_back(i);
    }
    for (const auto& [path, members] : byDestination) {
        if (members.size() < 2)
            continue;
        if (members.size() != 2)
            return refused(SyncError::conflictingDocument);
        const bool firstIsPrimary = documents[members[0]].sourceRoot == 0;
        Document& primary = documents[firstIsPrimary ? members[0] : members[1]];
        const Document& other = documents[firstIsPrimary ? members[1] : members[0]];
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (primary.sourceRoot != 0 || other.sourceRoot == 0 || parts.size() != 2)
            return refused(SyncError::conflictingDocument);
        const QString& folder = parts[0];
        const QString& name = parts[1];
        if (!isShortFolder(folder) || !isDailyName(name))
            return refused(SyncError::conflictingDocument);
        if (other.sourceRelativePath != name || lastComponent(roots.at(other.sourceRoot)) != folder)
            return refused(SyncError::conflictingDocument);
        if (primary.originalIdentity || other.originalIdentity)
            return refused(SyncError::conflictingDocument);
        std::optional<QString> renamed;
        if (prior) {
            for (const Document& earlier : prior->documents) {
                if (earlier.sourceRoot == primary.sourceRoot
                    && earlier.sourceRelativePath == primary.sourceRelativePath
                    && earlier.destinationRelativePath != path) {
                    if (taken.contains(earlier.destinationRelativePath))
                        return refused(SyncError::conflictingDocument);
                    renamed = earlier.destinationRelativePath;
                    break;
                }
            }
        }
        while (!renamed) {
            const QString candidate = collisionName(folder, name);
            if (!taken.contains(candidate)
                && !FileStamp::mayExist(destination + QLatin1Char('/') + candidate))
                renamed = candidate;
        }
        taken.insert(*renamed);
        primary.destinationRelativePath = *renamed;
    }

    // The final bytes of every copy, from a second read that also catches a
    // source changed while the plan was made.
    for (Document& document : documents) {
        auto bytes
            = Migration::read(roots.at(document.sourceRoot) + QLatin1Char('/') + document.sourceRelativePath);
        if (!bytes)
            return std::unexpected(bytes.error());
        if (Migration::revision(*bytes) != document.sourceRevision)
            return refused(SyncError::sourceChanged);
        auto copy = transformed(*bytes, document.replacementIdentity);
        if (!copy)
            return std::unexpected(copy.error());
        document.destinationRevision = Migration::revision(*copy);
    }

    if (prior) {
        plan.destinationBaseline = prior->destinationBaseline;
    } else {
        auto baseline = destinationRevisions(destination);
        if (!baseline)
            return std::unexpected(baseline.error());
        plan.destinationBaseline = std::move(*baseline);
    }
    plan.version = kVersion;
    plan.accountScope = accountScope;
    plan.roots = roots;
    plan.destination = destination;
    plan.sessionsRoot = sessionsRoot;
    if (auto valid = plan.validateDestinations(); !valid)
        return std::unexpected(valid.error());
    return plan;
}

} // namespace velmora
