#pragma once

#include "VelmoraTrovik/records/bridge/RecordsRootTransition.h"

#include <memory>

namespace velmora {

struct AppServices;
class Clock;
class LongRecordSubmitter;
class RecordsSyncController;
class SerialExecutor;
namespace LongSessionRecordArchive {
struct FolderOperationEnvironment;
}
namespace LongSessionAssembly {
struct Store;
}

// The records submission and sync over the long-session store: finished and
// edited sessions reach the records root, which the sync moves between a
// local folder and the cloud drive's. Main thread only.
namespace RecordsAssembly {

// Destroyed in the reverse order of the members.
struct Records {
    Records();
    ~Records();
    Records(Records&&) noexcept;
    Records& operator=(Records&&) noexcept;

    // The records submission: the record folder operations it publishes
    // through, then the submitter itself (the process's shared one).
    std::unique_ptr<const LongSessionRecordArchive::FolderOperationEnvironment> folderOperations;
    // The records sync: what its root transitions ask about the activity of
    // the application, then the controller (the process's shared one).
    std::unique_ptr<RecordsRootTransition::ActivityProbe> activity;
    std::unique_ptr<RecordsSyncController> sync;
    std::unique_ptr<LongRecordSubmitter> submitter;
    // Runs the records start-up's scan for unarchived insights; goes before
    // the submitter, finishing what was posted.
    std::unique_ptr<SerialExecutor> startup;
};

// Over `app`'s quit controller, which must exist; `app`, `clock` and
// `store` outlive what this returns.
Records assemble(AppServices& app, Clock& clock, const LongSessionAssembly::Store& store);

// The long-session submitter's journal folder ("<data folder>/Records
// Submit/Long").
QString longSubmitJournalDirectory();

} // namespace RecordsAssembly

} // namespace velmora
