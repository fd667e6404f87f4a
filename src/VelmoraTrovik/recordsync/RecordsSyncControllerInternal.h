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
// A presentation index bridge with a root of its own: a publication in
// flight keeps both until it ends, also after a newer bridge replaced it.
struct RecordsSyncController::IndexPublisher {
    RootAccess root;
    RecordPresentationIndexBridge bridge;

    IndexPublisher(RootAccess opened, const LibraryLocation& location, const CloudDrive& drive,
        RecordPresentationIndexBridge::SnapshotLoader loader)
        : root(std::move(opened)), bridge({ location, drive, root, std::move(loader) })
    {
    }

    static std::shared_ptr<IndexPublisher> open(const LibraryLocation& location, const CloudDrive& drive,
        const RootAccessOptions& options, RecordPresentationIndexBridge::SnapshotLoader loader)
    {
        auto opened = RootAccess::open(location.rootPath, options);
        if (!opened)
            return nullptr;
        return std::make_shared<IndexPublisher>(std::move(*opened), location, drive, std::move(loader));
    }
};

struct RecordsSyncController::Bridges {
    LibraryLocation location;
    RootAccess root;
    std::shared_ptr<RecordFolderConfigurationBridge> folders;
    std::shared_ptr<RecordLexiconBridge> lexicon;
    std::shared_ptr<IndexPublisher> index;

    Bridges(LibraryLocation location, RootAccess root) : location(std::move(location)), root(std::move(root)) { }
    ~Bridges()
    {
        if (folders)
            folders->stop();
        if (lexicon)
            lexicon->stop();
    }
};

// What one monitoring task keeps: the paths it asked to be downloaded, its
// event stream, ended when the task is cancelled, and whether the end of
// the account was told (the library and the controller each hear of it).
struct RecordsSyncController::Monitor {
    std::set<QString> requested;
    std::optional<RecordLibrary::Events> events;
    bool accountChangeTold = false;
};

} // namespace velmora
