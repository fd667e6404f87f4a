#pragma once

#include "VelmoraTrovik/recordsync/RecordsLibraryMigration.h"
#include "VelmoraTrovik/recordsync/RecordsMigrationPlan.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace velmora {

struct RecordsLibraryMigration::Entry {
    QString source;
    QString destination;
    QString sourceRevision;
    // The bytes that were, or would have been, written.
    QString destinationRevision;
    std::optional<QUuid> replacementIdentity;
    // The destination already held exactly these bytes: nothing was written.
    bool exists = false;

    bool operator==(const Entry&) const = default;
};

// The account of one staged copy: what was meant to be copied, what this
// copy created, which sources it relied on and fast stamps of what it
// verified. Kept in memory only; validated again just before the copy is
// committed, and driving the rollback that removes exactly the files the copy
// created while they are still untouched.
//
// The operations hold no state and take no lock; they run on the caller's
// thread. Validation reads the disk without changing it.
struct RecordsLibraryMigration::CopyReceipt {
    struct Created {
        Entry entry;
        QString identity; // of the file the write created

        bool operator==(const Created&) const = default;
    };

    std::vector<Entry> entries; // staging order
    std::vector<Created> created; // writing order
    // A root whose complete Markdown content expectedSourceRevisions vouches
    // for (relative path -> revision).
    std::optional<QString> sourceRoot;
    std::optional<std::map<QString, QString>> expectedSourceRevisions;
    // Each source root and the Markdown files of it the copy relied on.
    std::map<QString, std::set<QString>> sourcePaths;
    std::optional<RecordsMigrationPlan> preservationPlan;
    std::map<QString, FileFastStamp> validatedStamps;

    // A stamp younger than this when a validation starts is never trusted.
    static constexpr double kStampTrustSeconds = 0.02;

    // sourceChanged for a changed source set, source, destination or
    // complete source; unsafePath for a source outside its roots or an unsafe
    // file; errors of the plan's ownership check, the listing, the reads, the
    // stamps and `validateContext` pass through. A file whose stamp was taken
    // at least kStampTrustSeconds before the validation began and whose
    // status is unchanged is not read again.
    Result<void> validate(const Clock& clock, const ValidateContext& validateContext) const;
    // A full validation that reads every file, then a copy of the receipt
    // with fresh stamps of every source and destination.
    Result<CopyReceipt> validatedWithCapturedStamps(
        const Clock& clock, const ValidateContext& validateContext) const;
    // Removes the created files, last written first, each only while it is
    // still the very file written with the planned bytes; anything else stays.
    // Never fails. `beforeDelete` (tests only) is called with each
    // destination first.
    void rollback(GateFileManager& files, const std::function<void(const QString&)>& beforeDelete = {}) const;
};

} // namespace velmora
