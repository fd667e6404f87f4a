#include "VelmoraTrovik/recordsync/RecordsMarkdownStaging.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/text/Utf8Decoder.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/values/LongSessionRecordIdentityMarker.h"

// Plain staging in three phases:
//  1. read only: canonical roots, the index of the sessions already in the
//     destination, the planned entries (each checked against what the
//     destination holds) and the check of the expected revisions;
//  2. the removal of what a killed run's writes left beside the copies,
//     then the copy of every entry the destination does not hold yet;
//  3. a full validation that returns the receipt with stamps.
// A failure in phase 1 leaves the disk untouched; one in phase 2 or 3 rolls
// back exactly the files this call created before it is returned.

namespace velmora {

namespace {

using SyncError = RecordsSyncConfiguration::SyncError;
using Migration = RecordsLibraryMigration;
using Receipt = Migration::CopyReceipt;

std::unexpected<Error> refused(SyncError error)
{
    return std::unexpected(Error(error));
}

std::optional<QString> sessionOf(const QByteArray& bytes)
{
    const auto text = Utf8Decoder::decode(bytes);
    if (!text)
        return std::nullopt;
    // A record another program appended to after its marker keeps its
    // session, as the record archive reads it.
    return LongSessionRecordDocument::sessionIdentity(*text, LongSessionRecordDocument::AfterMarker::anyText);
}

QString lastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

struct Indexed {
    QString url;
    QString revision;
};

// session identity -> the destination record carrying it
Result<std::map<QString, Indexed>> destinationIndex(
    const QString& destination, const Migration::ValidateContext& validateContext)
{
    std::map<QString, Indexed> index;
    if (!FileStamp::mayExist(destination))
        return index;
    auto listed = Migration::markdownFiles(destination);
    if (!listed)
        return std::unexpected(listed.error());
    for (const QString& file : *listed) {
        if (auto valid = validateContext(); !valid)
            return std::unexpected(valid.error());
        // A regular UTF-8 file, no link, within the size limit (unsafePath).
        auto bytes = Migration::read(file);
        if (!bytes)
            return std::unexpected(bytes.error());
        const auto session = sessionOf(*bytes);
        if (!session)
            continue;
        if (!index.emplace(*session, Indexed { file, Migration::revision(*bytes) }).second)
            return refused(SyncError::conflictingDocument);
    }
    return index;
}

struct Plan {
    std::vector<Migration::Entry> entries;
    std::map<QString, std::set<QString>> sourcePaths;
};

Result<Plan> planEntries(const QStringList& roots, const QString& destination,
    const std::map<QString, Indexed>& index, const Migration::ValidateContext& validateContext)
{
    Plan plan;
    std::map<QString, QString> claimed; // session identity -> destination
    std::set<QString> planned;
    for (qsizetype position = 0; position < roots.size(); ++position) {
        const QString& root = roots[position];
        if (root == destination)
            continue;
        std::set<QString>& listedPaths = plan.sourcePaths[root];
        if (!FileStamp::mayExist(root))
            continue;
        auto status = FileStamp::read(root);
        if (!status)
            return std::unexpected(Error(status.error()));
        if (status->kind != FileStamp::Kind::directory)
            return refused(SyncError::unsafePath);
        auto listed = Migration::markdownFiles(root);
        if (!listed)
            return std::unexpected(listed.error());
        const QString base
            = position == 0 ? destination : destination + QLatin1Char('/') + lastComponent(root);
        for (const QString& file : *listed) {
            listedPaths.insert(file);
            if (auto valid = validateContext(); !valid)
                return std::unexpected(valid.error());
            auto bytes = Migration::read(file);
            if (!bytes)
                return std::unexpected(bytes.error());
            const QString revision = Migration::revision(*bytes);
            // The listing gives every file under the root as passed in.
            QString target = base + file.mid(root.size());
            const auto session = sessionOf(*bytes);
            if (session) {
                if (const auto held = index.find(*session); held != index.end()) {
                    if (held->second.revision != revision)
                        return refused(SyncError::conflictingDocument);
                    target = held->second.url; // already there, maybe under another name
                }
            }
            const bool exists = FileStamp::mayExist(target);
            if (session) {
                const auto [claim, fresh] = claimed.emplace(*session, target);
                if (!fresh && claim->second != target)
                    return refused(SyncError::conflictingDocument);
            }
            if (exists) {
                auto present = Migration::read(target);
                if (!present)
                    return std::unexpected(present.error());
                if (*present != *bytes)
                    return refused(SyncError::conflictingDocument);
            }
            if (planned.insert(target).second) {
                plan.entries.push_back({ file, target, revision, revision, std::nullopt, exists });
                continue;
            }
            const bool sameContent
                = std::any_of(plan.entries.begin(), plan.entries.end(), [&](const Migration::Entry& entry) {
                      return entry.destination == target && entry.destinationRevision == revision;
                  });
            if (!sameContent)
                return refused(SyncError::conflictingDocument);
        }
    }
    return plan;
}

} // namespace

Result<Receipt> RecordsMarkdownStaging::stageMarkdown(const QStringList& from, const QString& to,
    const std::optional<Revisions>& expectedSourceRevisions,
    const std::optional<RecordsMigrationPlan::Context>& preservation,
    const std::optional<std::set<QString>>& completedDestinationPaths,
    const RecordsMigrationPlan::StarterGuide& starterGuide, GateFileManager& files, const Clock& clock,
    const Migration::ValidateContext& validateContext)
{
    if (preservation) {
        return RecordsMigrationPlan::stage(
            from, to, *preservation, completedDestinationPaths, starterGuide, files, clock, validateContext);
    }

    if (auto valid = validateContext(); !valid)
        return std::unexpected(valid.error());
    auto destination = Migration::canonicalLibraryRoot(to);
    if (!destination)
        return std::unexpected(destination.error());
    QStringList roots;
    for (const QString& root : from) {
        auto canonical = Migration::canonicalLibraryRoot(root);
        if (!canonical)
            return std::unexpected(canonical.error());
        roots.append(*canonical);
    }

    auto index = destinationIndex(*destination, validateContext);
    if (!index)
        return std::unexpected(index.error());
    auto plan = planEntries(roots, *destination, *index, validateContext);
    if (!plan)
        return std::unexpected(plan.error());

    if (expectedSourceRevisions) {
        if (roots.size() != 1)
            return refused(SyncError::unsafePath);
        Revisions staged;
        for (const Migration::Entry& entry : plan->entries)
            staged[entry.source.mid(roots.front().size() + 1)] = entry.sourceRevision;
        if (staged != *expectedSourceRevisions)
            return refused(SyncError::sourceChanged);
    }

    // A run killed in the middle of a write left its temporary sibling
    // beside the copy; hidden as it is, a sync client would still carry it.
    std::set<QString> copyFolders;
    for (const Migration::Entry& entry : plan->entries)
        copyFolders.insert(entry.destination.left(entry.destination.lastIndexOf(QLatin1Char('/'))));
    Migration::sweepTemporarySiblings(copyFolders, *destination, files);

    std::vector<Receipt::Created> created;
    const auto copy = [&]() -> Result<Receipt> {
        for (const Migration::Entry& entry : plan->entries) {
            if (auto valid = validateContext(); !valid)
                return std::unexpected(valid.error());
            auto bytes = Migration::read(entry.source);
            if (!bytes)
                return std::unexpected(bytes.error());
            if (Migration::revision(*bytes) != entry.sourceRevision)
                return refused(SyncError::sourceChanged);
            if (entry.exists)
                continue;
            if (auto parent = Migration::ensureSafeParent(entry.destination, *destination); !parent)
                return std::unexpected(parent.error());
            auto identity
                = Migration::writeNew(*bytes, entry.destination, files, entry.source, validateContext);
            if (!identity)
                return std::unexpected(identity.error());
            created.push_back({ entry, *identity });
        }
        Receipt receipt;
        receipt.entries = plan->entries;
        receipt.created = created;
        if (expectedSourceRevisions)
            receipt.sourceRoot = roots.front();
        receipt.expectedSourceRevisions = expectedSourceRevisions;
        receipt.sourcePaths = plan->sourcePaths;
        return receipt.validatedWithCapturedStamps(clock, validateContext);
    };
    auto receipt = copy();
    if (!receipt) {
        Receipt written;
        written.entries = plan->entries;
        written.created = created;
        written.rollback(files);
        return std::unexpected(receipt.error());
    }
    return receipt;
}

} // namespace velmora
