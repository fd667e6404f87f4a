/*
 * A finished copy is checked against its receipt here, and taken back if need be. Validation goes
 * from cheap to costly: ownership, the listing of the source roots, then the content of each
 * entry's two files, and last the whole source tree if its revisions were recorded.
 * validatedWithCapturedStamps runs it in full and adds stamps that may spare a later validation
 * the reading. rollback deletes only files that still have the recorded content and identity.
 */
#include "VelmoraTrovik/recordsync/RecordsLibraryMigrationReceipt.h"

#include "VelmoraBase/core/Clock.h"
#include "VelmoraBase/files/CanonicalPath.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/log/Trovlog.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/safety/ExecuteSafetyGate.h"
#include "VelmoraTrovik/safety/GateFileManager.h"

#include <algorithm>

namespace velmora {

namespace {

using SyncError = RecordsSyncConfiguration::SyncError;
using Migration = RecordsLibraryMigration;

// A root that is not there counts as an empty set, so it still matches a receipt that recorded no
// files for it.
Result<std::set<QString>> presentMarkdown(const QString& root)
{
    if (!FileStamp::mayExist(root))
        return std::set<QString>();
    auto listed = Migration::markdownFiles(root);
    if (!listed)
        return std::unexpected(listed.error());
    return std::set<QString>(listed->begin(), listed->end());
}

} // namespace

Result<void> RecordsLibraryMigration::CopyReceipt::validate(
    const Clock& clock, const ValidateContext& validateContext) const
{
    if (preservationPlan) {
        if (auto owned = preservationPlan->validateOwnership(); !owned)
            return owned;
    }

    std::map<QString, std::set<QString>> present;
    QStringList sourceRoots;
    for (const auto& [root, recorded] : sourcePaths) {
        if (auto valid = validateContext(); !valid)
            return valid;
        auto files = presentMarkdown(root);
        if (!files)
            return std::unexpected(files.error());
        // The sets must be equal, so an added file fails the check just as a vanished one does,
        // before anything is hashed.
        if (*files != recorded)
            return std::unexpected(Error(SyncError::sourceChanged));
        present.emplace(root, std::move(*files));
        sourceRoots.append(root);
    }

    // Read once for the whole run, so a stamp that is too young at the start does not become old
    // enough while other files are being hashed.
    const double now = clock.monotonicSeconds();
    // The revision of a file: taken as expected while its stamp vouches for
    // it, read and hashed otherwise.
    const auto revisionOf = [&](const QString& path, const QString& expected) -> Result<QString> {
        // A stamp replaces the reading only if it has reached the trust age and the file's status
        // now equals it. A younger stamp or a changed status falls through to the hash, which
        // decides; a changed status alone is no failure.
        if (const auto stamp = validatedStamps.find(path); stamp != validatedStamps.end()) {
            auto fresh = FileFastStamp::capture(path, clock);
            if (!fresh)
                return std::unexpected(fresh.error());
            // A nanosecond of slack absorbs the rounding of uptimes held as
            // seconds in doubles, so an age of exactly the limit counts.
            if (now - stamp->second.capturedUptime >= kStampTrustSeconds - 1e-9
                && fresh->sameStatus(stamp->second))
                return expected;
        }
        auto bytes = read(path);
        if (!bytes)
            return std::unexpected(bytes.error());
        return revision(*bytes);
    };

    std::map<QString, QString> sourceRevisions;
    for (const Entry& entry : entries) {
        if (auto valid = validateContext(); !valid)
            return valid;
        // Sources must lie inside a root whose listing has just been compared.
        if (auto contained = validatePath(entry.source, sourceRoots); !contained)
            return contained;
        auto source = revisionOf(entry.source, entry.sourceRevision);
        if (!source)
            return std::unexpected(source.error());
        if (*source != entry.sourceRevision)
            return std::unexpected(Error(SyncError::sourceChanged));
        // Kept so that the check of the whole tree below need not read this file again.
        sourceRevisions[entry.source] = *source;
        auto destination = revisionOf(entry.destination, entry.destinationRevision);
        if (!destination)
            return std::unexpected(destination.error());
        if (*destination != entry.destinationRevision)
            return std::unexpected(Error(SyncError::sourceChanged));
    }

    // Runs only when both values are set. It also covers source files that no entry mentions.
    if (sourceRoot && expectedSourceRevisions) {
        QStringList files;
        if (const auto known = present.find(*sourceRoot); known != present.end()) {
            files = QStringList(known->second.begin(), known->second.end());
        } else {
            auto listed = markdownFiles(*sourceRoot);
            if (!listed)
                return std::unexpected(listed.error());
            files = std::move(*listed);
        }
        std::map<QString, QString> found;
        for (const QString& file : files) {
            if (auto valid = validateContext(); !valid)
                return valid;
            QString fileRevision;
            if (const auto known = sourceRevisions.find(file); known != sourceRevisions.end()) {
                fileRevision = known->second;
            } else {
                auto bytes = read(file);
                if (!bytes)
                    return std::unexpected(bytes.error());
                fileRevision = revision(*bytes);
            }
            // Keys are relative to the root: "/lib/a/n.md" under "/lib" becomes "a/n.md".
            found[file.mid(sourceRoot->size() + 1)] = fileRevision;
        }
        if (found != *expectedSourceRevisions)
            return std::unexpected(Error(SyncError::sourceChanged));
    }
    // Asked a last time, so a change of context during the final reads still fails the validation.
    return validateContext();
}

Result<RecordsLibraryMigration::CopyReceipt>
RecordsLibraryMigration::CopyReceipt::validatedWithCapturedStamps(
    const Clock& clock, const ValidateContext& validateContext) const
{
    CopyReceipt copy = *this;
    // Without stamps every entry is read and hashed, so the new stamps rest on content and not on
    // older stamps.
    copy.validatedStamps.clear();
    if (auto valid = copy.validate(clock, validateContext); !valid)
        return std::unexpected(valid.error());
    for (const Entry& entry : copy.entries) {
        for (const QString& path : { entry.source, entry.destination }) {
            // A file whose stamp cannot be taken is simply left without one, and the next
            // validation reads it.
            if (auto stamp = FileFastStamp::capture(path, clock))
                copy.validatedStamps[path] = *stamp;
        }
    }
    return copy;
}

void RecordsLibraryMigration::CopyReceipt::rollback(
    GateFileManager& files, const std::function<void(const QString&)>& beforeDelete) const
{
    // Undone in reverse order of creation. A file that is kept does not stop the rest.
    for (auto pair = created.rbegin(); pair != created.rend(); ++pair) {
        const QString& destination = pair->entry.destination;
        // Called before the checks, so it also hears of files that end up staying.
        if (beforeDelete)
            beforeDelete(destination);
        const QString standard = CanonicalPath::standardized(destination);
        // If the path now leads through a link, what it reaches may not be the file that was
        // written, so it is left alone.
        if (standard != destination || CanonicalPath::resolved(standard) != standard)
            continue;
        auto bytes = read(destination);
        if (!bytes || revision(*bytes) != pair->entry.destinationRevision)
            continue; // changed since it was written: it stays
        // Equal content is not enough: a file with the same bytes but another inode was put there
        // by someone else. An unreadable identity is unequal too, and the file stays.
        if (fileIdentity(destination) != pair->identity)
            continue; // another file now stands at the path
        const auto removed = ExecuteSafetyGate::removeVerifiedWorkFile(destination, *bytes,
            ExecuteSafetyGate::WorkFilePurpose::verifiedMarkdown(pair->entry.destinationRevision), files);
        if (!removed)
            TROVLOG_ERROR(Trovlog::general, "Cleanup: preserved an unverified or changed operation file");
    }
}

} // namespace velmora
