#pragma once

#include "VelmoraTrovik/recordsync/RecordsLibraryMigrationReceipt.h"
#include "VelmoraTrovik/recordsync/RecordsMigrationPlan.h"

#include "VelmoraBase/core/Error.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <set>

namespace velmora {

class Clock;
class GateFileManager;

// Copies every Markdown record of one or more source roots into a
// destination root and returns the receipt of what it found, wrote and met
// already there. Nothing is ever replaced: a destination file that would
// have to differ from its source stops the whole staging. Nothing is
// committed either; the caller keeps the staged files or rolls the receipt
// back.
//
// With a plan context the copy is the persisted plan's (resumable after a
// crash). Without one it is a single pass in memory: files already in the
// destination with the same bytes are reused, records already there under
// another name (by session identity) are reused when identical, and any
// failure once writing began removes what this call wrote before the error
// is returned.
//
// Synchronous and stateless; blocks on the file system.
class RecordsMarkdownStaging {
public:
    using Revisions = std::map<QString, QString>; // relative path -> revision

    // `from` lists the source roots, the first being the primary one whose
    // layout the destination keeps; every further root lands in a folder of
    // its own name. `expectedSourceRevisions` (one source root only, plain
    // staging only) must be exactly the staged files and their revisions.
    // `completedDestinationPaths` goes to the plan unchanged.
    static Result<RecordsLibraryMigration::CopyReceipt> stageMarkdown(const QStringList& from,
        const QString& to, const std::optional<Revisions>& expectedSourceRevisions,
        const std::optional<RecordsMigrationPlan::Context>& preservation,
        const std::optional<std::set<QString>>& completedDestinationPaths,
        const RecordsMigrationPlan::StarterGuide& starterGuide, GateFileManager& files, const Clock& clock,
        const RecordsLibraryMigration::ValidateContext& validateContext);
};

} // namespace velmora
