/*
 * Judges a migration plan against the disk before the copy starts, reading files but writing none.
 * Staging asks validateOwnership first, then validateSources, and validateDestinations once its
 * list of entries stands. The error kind matters to the caller: sourceChanged from the first two
 * lets staging try a new plan, while conflictingDocument ends the attempt. Relative paths from the
 * plan become absolute through descendant, so a plan read from disk cannot name a file outside its
 * root by way of "..".
 */
#include "VelmoraTrovik/recordsync/RecordsMigrationPlan.h"

#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"

namespace velmora {

namespace {

using SyncError = RecordsSyncConfiguration::SyncError;
using Migration = RecordsLibraryMigration;

std::unexpected<Error> refused(SyncError error)
{
    return std::unexpected(Error(error));
}

QString relativeTo(const QString& path, const QString& root)
{
    // Needs a path below root and a root without a trailing slash. With root "/a/lib", the file
    // "/a/lib/x/y.md" loses 7 characters and leaves "x/y.md".
    return path.mid(root.size() + 1);
}

} // namespace

Result<QString> RecordsMigrationPlan::descendant(const QString& relativePath, const QString& root)
{
    if (relativePath.isEmpty())
        return refused(SyncError::unsafePath);
    // The split keeps empty parts, so "/x", "a//b" and "a/" are refused along with "." and "..".
    for (const QString& part : relativePath.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return refused(SyncError::unsafePath);
    }
    return CanonicalPath::standardized(root + QLatin1Char('/') + relativePath);
}

Result<QString> RecordsMigrationPlan::sourceURL(const Document& document) const
{
    // The index may come from a decoded plan file, and roots.at() requires one in range.
    if (document.sourceRoot < 0 || document.sourceRoot >= roots.size())
        return refused(SyncError::unsafePath);
    return descendant(document.sourceRelativePath, roots.at(document.sourceRoot));
}

// True for the same folder and for either one lying inside the other, so the order of the
// arguments does not matter.
bool RecordsMigrationPlan::overlaps(const QString& first, const QString& second)
{
    return first == second || CanonicalPath::isInside(first, second)
        || CanonicalPath::isInside(second, first);
}

// Returns the planned files of every root, keyed by root; staging hands this map to the receipt as
// its source paths.
Result<std::map<QString, std::set<QString>>> RecordsMigrationPlan::validateSources(
    const RecordsLibraryMigration::ValidateContext& validateContext) const
{
    std::map<QString, std::set<QString>> planned;
    for (qsizetype k = 0; k < roots.size(); ++k) {
        if (auto valid = validateContext(); !valid)
            return std::unexpected(valid.error());
        std::set<QString> files;
        for (const Document& document : documents) {
            // Tested ahead of the comparison with k, so a document whose index fits no root is
            // refused here rather than passed over.
            if (document.sourceRoot < 0 || document.sourceRoot >= roots.size())
                return refused(SyncError::unsafePath);
            if (document.sourceRoot != k)
                continue;
            auto url = sourceURL(document);
            if (!url)
                return std::unexpected(url.error());
            files.insert(*url);
        }
        std::set<QString> present;
        // A missing root counts as an empty one and passes if the plan names no document in it.
        if (FileStamp::mayExist(roots.at(k))) {
            auto listed = Migration::markdownFiles(roots.at(k));
            if (!listed)
                return std::unexpected(listed.error());
            present.insert(listed->begin(), listed->end());
        }
        // The sets must match both ways. If the plan knows a.md and b.md and the root now also
        // holds c.md, the plan is out of date just as if b.md had gone.
        if (files != present)
            return refused(SyncError::sourceChanged);
        planned[roots.at(k)] = std::move(files);
    }

    // A plan read from disk may break what plan making guarantees; refuse it
    // before the destination check relies on it.
    std::set<QString> destinations;
    for (const Document& document : documents) {
        if (document.isCopied() && !destinations.insert(document.destinationRelativePath).second)
            return refused(SyncError::conflictingDocument);
    }

    // Same names do not prove same content, so every document is read and its revision compared,
    // including those that are not to be copied.
    for (const Document& document : documents) {
        auto url = sourceURL(document);
        if (!url)
            return std::unexpected(url.error());
        if (auto contained = Migration::validatePath(*url, roots); !contained)
            return std::unexpected(contained.error());
        auto bytes = Migration::read(*url);
        if (!bytes)
            return std::unexpected(bytes.error());
        if (Migration::revision(*bytes) != document.sourceRevision)
            return refused(SyncError::sourceChanged);
    }
    return planned;
}

Result<void> RecordsMigrationPlan::validateDestinations() const
{
    std::map<QString, const Document*> byPath;
    for (const Document& document : documents) {
        if (!document.isCopied())
            continue;
        // Distinct for every plan plan making produced; a plan that is not
        // is refused here too rather than judged by one of its documents.
        if (!byPath.emplace(document.destinationRelativePath, &document).second)
            return refused(SyncError::conflictingDocument);
    }
    // Maps an identity to the one relative path that may carry it. Documents without an effective
    // identity take no part.
    std::map<QUuid, QString> identities;
    for (const Document& document : documents) {
        if (!document.isCopied())
            continue;
        if (const auto identity = document.effectiveIdentity()) {
            if (!identities.emplace(*identity, document.destinationRelativePath).second)
                return refused(SyncError::conflictingDocument);
        }
    }
    // A destination that does not exist yet has nothing to conflict with; the checks within the
    // plan above have still been made.
    if (!FileStamp::mayExist(destination))
        return {};
    auto listed = Migration::markdownFiles(destination);
    if (!listed)
        return std::unexpected(listed.error());
    for (const QString& file : *listed) {
        const QString relative = relativeTo(file, destination);
        auto bytes = Migration::read(file);
        if (!bytes)
            return std::unexpected(bytes.error());
        // A file at a planned path must already be the planned copy, which is how a resumed run
        // accepts its own earlier work. Files at other paths are judged by identity alone.
        if (const auto planned = byPath.find(relative);
            planned != byPath.end() && Migration::revision(*bytes) != planned->second->destinationRevision)
            return refused(SyncError::conflictingDocument);
        auto carried = identity(*bytes);
        if (!carried)
            return std::unexpected(carried.error());
        if (*carried) {
            // The same identity at its own planned path is the finished copy. If the plan puts it
            // at a.md and the disk holds it at old/a.md, copying would leave two records with one
            // identity.
            if (const auto known = identities.find(**carried);
                known != identities.end() && known->second != relative)
                return refused(SyncError::conflictingDocument);
            // Entered for unplanned files too, so two files already on disk that share an identity
            // also conflict.
            identities[**carried] = relative;
        }
    }
    return {};
}

// Checks that the state files the plan was based on still have the recorded revisions. One that is
// missing counts as changed, so the caller may plan again.
Result<void> RecordsMigrationPlan::validateOwnership() const
{
    for (const Ownership& entry : ownership) {
        if (auto contained = Migration::validatePath(entry.stateFile, { sessionsRoot }); !contained)
            return contained;
        if (!FileStamp::mayExist(entry.stateFile))
            return refused(SyncError::sourceChanged);
        auto bytes = Migration::read(entry.stateFile);
        if (!bytes)
            return std::unexpected(bytes.error());
        if (Migration::revision(*bytes) != entry.stateRevision)
            return refused(SyncError::sourceChanged);
    }
    for (const Document& document : documents) {
        auto url = descendant(document.destinationRelativePath, destination);
        if (!url)
            return std::unexpected(url.error());
        if (auto contained = Migration::validatePath(*url, { destination }); !contained)
            return contained;
    }
    return {};
}

} // namespace velmora
