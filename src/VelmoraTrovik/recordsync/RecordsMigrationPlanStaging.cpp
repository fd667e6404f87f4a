#include "VelmoraTrovik/recordsync/RecordsMigrationPlan.h"

#include "VelmoraBase/files/AtomicRename.h"
#include "VelmoraBase/files/FileStamp.h"
#include "VelmoraBase/hash/UuidText.h"
#include "VelmoraTrovik/records/bridge/RecordsSyncConfiguration.h"
#include "VelmoraTrovik/recordsync/RecordsLibraryMigrationReceipt.h"

#include <QUuid>

// Staging carries out one copy under its persisted plan:
//  1. preparation: canonical roots, refusal of every layout in which roots,
//     destination and plan folder reach into one another, the plan file's
//     place (nothing written but its folders);
//  2. the plan: resumed from its file, made and written when there is none,
//     or replaced when its sources changed and the destination holds only
//     what the old plan accounts for;
//  3. checks against the disk and the list of entries (read only);
//  4. the removal of what a killed run's writes left beside the plan and
//     the copies, then the copy of every entry the destination does not
//     hold yet, rolled back on any failure from here on;
//  5. a full validation that returns the receipt with stamps.
// The plan file is never removed, so the next call after a crash resumes the
// same decisions; files an earlier run wrote are found as existing copies
// and never written again.

namespace velmora {

namespace {

using SyncError = RecordsSyncConfiguration::SyncError;
using Migration = RecordsLibraryMigration;
using Plan = RecordsMigrationPlan;

// The plan folders are the user's private data: 0700, files 0600.
constexpr mode_t kPlanFileMode = 0600;

std::unexpected<Error> refused(SyncError error)
{
    return std::unexpected(Error(error));
}

bool nestedOrEqual(const QString& first, const QString& second)
{
    return Plan::overlaps(first, second);
}

struct Canonical {
    QStringList roots;
    QString destination;
    QString planFolder;
    QString sessionsRoot;
    QString planFile;
    QString planKey;
};

// The planned destination of the copied documents: path -> revision.
std::map<QString, QString> plannedDestination(const Plan& plan)
{
    std::map<QString, QString> planned;
    for (const Plan::Document& document : plan.documents) {
        if (document.isCopied())
            planned[document.destinationRelativePath] = document.destinationRevision;
    }
    return planned;
}

// Replaces a resumed plan whose sources changed, when the destination holds
// nothing but the baseline and copies the old plan made. The replacement is
// written under a retired name first and then exchanged with the old plan in
// one rename, so the plan key never stands without a plan (which would let
// the next run plan the written copies over again).
Result<Plan> replan(const Plan& old, const Canonical& canonical, const Plan::Context& context,
    const std::set<QString>& completedDestinationPaths, const Plan::StarterGuide& starterGuide,
    GateFileManager& files, const Migration::ValidateContext& validateContext)
{
    auto current = Plan::destinationRevisions(canonical.destination);
    if (!current)
        return std::unexpected(current.error());
    const auto planned = plannedDestination(old);
    std::set<QString> currentPaths;
    for (const auto& [path, revision] : *current)
        currentPaths.insert(path);
    if (currentPaths != completedDestinationPaths)
        return refused(SyncError::conflictingDocument);
    for (const auto& [path, revision] : old.destinationBaseline) {
        const auto found = current->find(path);
        if (found == current->end() || found->second != revision)
            return refused(SyncError::conflictingDocument);
    }
    std::map<QString, QString> writtenBefore;
    for (const auto& [path, revision] : *current) {
        const auto base = old.destinationBaseline.find(path);
        const auto plan = planned.find(path);
        const bool inBaseline = base != old.destinationBaseline.end() && base->second == revision;
        const bool inPlan = plan != planned.end() && plan->second == revision;
        if (!inBaseline && !inPlan)
            return refused(SyncError::conflictingDocument);
        if (base == old.destinationBaseline.end())
            writtenBefore[path] = revision;
    }
    const Plan* prior = nullptr;
    if (!writtenBefore.empty()) {
        if (auto owned = old.validateOwnership(); !owned)
            return std::unexpected(owned.error());
        prior = &old;
    }
    if (auto valid = validateContext(); !valid)
        return std::unexpected(valid.error());
    auto replacement = Plan::make(canonical.roots, canonical.destination, canonical.sessionsRoot,
        context.accountScope, starterGuide, prior, validateContext);
    if (!replacement)
        return std::unexpected(replacement.error());
    const auto replacementPlanned = plannedDestination(*replacement);
    for (const auto& [path, revision] : writtenBefore) {
        const auto found = replacementPlanned.find(path);
        if (found == replacementPlanned.end() || found->second != revision)
            return refused(SyncError::conflictingDocument);
    }

    const QString folder = canonical.planFile.left(canonical.planFile.lastIndexOf(QLatin1Char('/')));
    const QString retired = folder + QLatin1Char('/') + canonical.planKey + QStringLiteral(".retired-")
        + UuidText::format(QUuid::createUuid()) + QStringLiteral(".json");
    auto written = Migration::writeNew(replacement->encoded(Plan::Layout::replacement), retired, files,
        std::nullopt, validateContext, kPlanFileMode);
    if (!written)
        return std::unexpected(written.error());
    if (auto exchanged = AtomicRename::exchange(retired, canonical.planFile); !exchanged)
        return std::unexpected(Error(exchanged.error()));
    return std::move(*replacement);
}

Result<Canonical> prepare(const QStringList& from, const QString& to, const Plan::Context& context)
{
    Canonical canonical;
    for (const QString& root : from) {
        auto resolved = Migration::canonicalLibraryRoot(root);
        if (!resolved)
            return std::unexpected(resolved.error());
        canonical.roots.append(*resolved);
    }
    auto destination = Migration::canonicalLibraryRoot(to);
    if (!destination)
        return std::unexpected(destination.error());
    canonical.destination = *destination;
    if (canonical.roots.isEmpty())
        return refused(SyncError::unsafePath);
    for (qsizetype i = 0; i < canonical.roots.size(); ++i) {
        if (nestedOrEqual(canonical.roots[i], canonical.destination))
            return refused(SyncError::unsafePath);
        for (qsizetype j = i + 1; j < canonical.roots.size(); ++j) {
            if (nestedOrEqual(canonical.roots[i], canonical.roots[j]))
                return refused(SyncError::unsafePath);
        }
    }
    auto planFolder = Migration::canonicalLibraryRoot(context.directory);
    if (!planFolder)
        return std::unexpected(planFolder.error());
    canonical.planFolder = *planFolder;
    for (const QString& root : canonical.roots) {
        if (nestedOrEqual(root, canonical.planFolder))
            return refused(SyncError::unsafePath);
    }
    if (nestedOrEqual(canonical.destination, canonical.planFolder))
        return refused(SyncError::unsafePath);
    // The token becomes a path component: nothing but letters, digits and "-".
    if (!Plan::isValidAccountScope(context.accountScope))
        return refused(SyncError::unsafePath);
    auto sessionsRoot = Migration::canonicalLibraryRoot(context.sessionsRoot);
    if (!sessionsRoot)
        return std::unexpected(sessionsRoot.error());
    canonical.sessionsRoot = *sessionsRoot;
    canonical.planKey = Plan::planKey(canonical.roots, canonical.destination, canonical.sessionsRoot);
    canonical.planFile = canonical.planFolder + QLatin1Char('/') + context.accountScope + QLatin1Char('/')
        + canonical.planKey + QStringLiteral(".json");
    return canonical;
}

bool isSourceChanged(const Error& error)
{
    return error.is(SyncError::sourceChanged);
}

} // namespace

Result<Migration::CopyReceipt> RecordsMigrationPlan::stage(const QStringList& from, const QString& to,
    const Context& context, const std::optional<std::set<QString>>& completedDestinationPaths,
    const StarterGuide& starterGuide, GateFileManager& files, const Clock& clock,
    const Migration::ValidateContext& validateContext)
{
    if (auto valid = validateContext(); !valid)
        return std::unexpected(valid.error());
    auto prepared = prepare(from, to, context);
    if (!prepared)
        return std::unexpected(prepared.error());
    const Canonical& canonical = *prepared;
    if (auto parent = Migration::ensureSafeParent(canonical.planFile, canonical.planFolder, 0700); !parent)
        return std::unexpected(parent.error());

    Plan plan;
    if (FileStamp::mayExist(canonical.planFile)) {
        if (auto contained = Migration::validatePath(canonical.planFile, { canonical.planFolder });
            !contained)
            return std::unexpected(contained.error());
        auto bytes = Migration::read(canonical.planFile);
        if (!bytes)
            return std::unexpected(bytes.error());
        auto decoded = decode(*bytes);
        if (!decoded)
            return std::unexpected(decoded.error());
        if (decoded->version != kVersion || decoded->accountScope != context.accountScope
            || decoded->roots != canonical.roots || decoded->destination != canonical.destination
            || decoded->sessionsRoot != canonical.sessionsRoot)
            return refused(SyncError::sourceChanged);
        plan = std::move(*decoded);
        auto checked = plan.validateOwnership();
        if (checked) {
            if (auto sources = plan.validateSources(validateContext); !sources)
                checked = std::unexpected(sources.error());
        }
        if (!checked) {
            if (!isSourceChanged(checked.error()) || !completedDestinationPaths)
                return std::unexpected(checked.error());
            auto replaced = replan(
                plan, canonical, context, *completedDestinationPaths, starterGuide, files, validateContext);
            if (!replaced)
                return std::unexpected(replaced.error());
            plan = std::move(*replaced);
        }
    } else {
        auto made = make(canonical.roots, canonical.destination, canonical.sessionsRoot, context.accountScope,
            starterGuide, nullptr, validateContext);
        if (!made)
            return std::unexpected(made.error());
        plan = std::move(*made);
        auto written = Migration::writeNew(plan.encoded(Layout::firstPlan), canonical.planFile, files,
            std::nullopt, validateContext, kPlanFileMode);
        if (!written)
            return std::unexpected(written.error());
    }

    if (auto owned = plan.validateOwnership(); !owned)
        return std::unexpected(owned.error());
    auto sourcePaths = plan.validateSources(validateContext);
    if (!sourcePaths)
        return std::unexpected(sourcePaths.error());

    std::vector<Migration::Entry> entries;
    for (const Document& document : plan.documents) {
        if (!document.isCopied())
            continue;
        auto source = plan.sourceURL(document);
        if (!source)
            return std::unexpected(source.error());
        auto destination = descendant(document.destinationRelativePath, canonical.destination);
        if (!destination)
            return std::unexpected(destination.error());
        if (auto contained = Migration::validatePath(*destination, { canonical.destination }); !contained)
            return std::unexpected(contained.error());
        const bool exists = FileStamp::mayExist(*destination);
        if (exists) {
            auto bytes = Migration::read(*destination);
            if (!bytes)
                return std::unexpected(bytes.error());
            if (Migration::revision(*bytes) != document.destinationRevision)
                return refused(SyncError::conflictingDocument);
        }
        entries.push_back({ *source, *destination, document.sourceRevision, document.destinationRevision,
            document.replacementIdentity, exists });
    }
    if (auto valid = plan.validateDestinations(); !valid)
        return std::unexpected(valid.error());

    // A run killed in the middle of a write left its temporary sibling
    // beside the plan file or a copy; hidden as it is, a sync client would
    // still carry it along.
    std::set<QString> copyFolders;
    for (const Migration::Entry& entry : entries)
        copyFolders.insert(entry.destination.left(entry.destination.lastIndexOf(QLatin1Char('/'))));
    Migration::sweepTemporarySiblings(copyFolders, canonical.destination, files);
    Migration::sweepTemporarySiblings(
        { canonical.planFile.left(canonical.planFile.lastIndexOf(QLatin1Char('/'))) }, canonical.planFolder,
        files);

    std::vector<Migration::CopyReceipt::Created> created;
    const auto copy = [&]() -> Result<Migration::CopyReceipt> {
        for (const Migration::Entry& entry : entries) {
            if (auto valid = validateContext(); !valid)
                return std::unexpected(valid.error());
            if (auto contained = Migration::validatePath(entry.source, canonical.roots); !contained)
                return std::unexpected(contained.error());
            auto bytes = Migration::read(entry.source);
            if (!bytes)
                return std::unexpected(bytes.error());
            if (Migration::revision(*bytes) != entry.sourceRevision)
                return refused(SyncError::sourceChanged);
            auto copyBytes = transformed(*bytes, entry.replacementIdentity);
            if (!copyBytes)
                return std::unexpected(copyBytes.error());
            if (Migration::revision(*copyBytes) != entry.destinationRevision)
                return refused(SyncError::sourceChanged);
            if (entry.exists)
                continue;
            if (auto parent = Migration::ensureSafeParent(entry.destination, canonical.destination); !parent)
                return std::unexpected(parent.error());
            auto identity
                = Migration::writeNew(*copyBytes, entry.destination, files, entry.source, validateContext);
            if (!identity)
                return std::unexpected(identity.error());
            created.push_back({ entry, *identity });
        }
        Migration::CopyReceipt receipt;
        receipt.entries = entries;
        receipt.created = created;
        receipt.sourcePaths = *sourcePaths;
        receipt.preservationPlan = plan;
        return receipt.validatedWithCapturedStamps(clock, validateContext);
    };
    auto receipt = copy();
    if (!receipt) {
        Migration::CopyReceipt rollback;
        rollback.entries = entries;
        rollback.created = created;
        rollback.sourcePaths = *sourcePaths;
        rollback.rollback(files);
        return std::unexpected(receipt.error());
    }
    return receipt;
}

} // namespace velmora
