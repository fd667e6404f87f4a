#pragma once

#include "VelmoraTrovik/recordsync/RecordFolderConfigurationBridge.h"
#include "VelmoraTrovik/recordsync/RecordLexiconBridge.h"
#include "VelmoraTrovik/recordsync/RecordPresentationIndexBridge.h"
#include "VelmoraTrovik/recordsync/RecordsSyncController.h"

#include "VelmoraRecords/library/RecordLibraryHandle.h"

#include "VelmoraBase/files/RootAccess.h"

#include <memory>
#include <set>

namespace velmora {

// The bridges of one library and the root they hold open; the root outlives
// them. Owned by the controller alone: dropping them stops them, which
// releases a pass that awaits one.
struct RecordsSyncController::Bridges {
    LibraryLocation location;
    RootAccess root;
    std::shared_ptr<RecordFolderConfigurationBridge> folders;
    std::shared_ptr<RecordLexiconBridge> lexicon;
    std::shared_ptr<RecordPresentationIndexBridge> index;

    Bridges(LibraryLocation location, RootAccess root) : location(std::move(location)), root(std::move(root)) { }
    ~Bridges()
    {
        if (folders)
            folders->stop();
        if (lexicon)
            lexicon->stop();
    }
};

// What one monitoring task keeps: the paths it asked to be downloaded, and
// its event stream, ended when the task is cancelled.
struct RecordsSyncController::Monitor {
    std::set<QString> requested;
    std::optional<RecordLibrary::Events> events;
};

} // namespace velmora
