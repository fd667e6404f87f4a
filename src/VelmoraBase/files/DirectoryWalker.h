#pragma once

#include "VelmoraBase/files/FileError.h"
#include "VelmoraBase/files/FileStamp.h"

#include <QString>

#include <expected>
#include <functional>
#include <vector>

namespace velmora {

struct WalkEntry {
    QString relativePath; // from the walk's root, "/"-separated
    QString name;
    int depth = 0; // 0 for the root's own items
    FileStamp stamp;

    bool operator==(const WalkEntry&) const = default;
};

struct DirectoryWalkOptions {
    // Leave out items whose name starts with "." (and what is inside them).
    bool skipHidden = false;
    // Called for each folder; true lists the folder but not its contents.
    std::function<bool(const WalkEntry&)> prune;
    // Log each item left out for its name (redacted). A caller that walks the
    // same tree again and again turns it off and logs what changed.
    bool logSkippedNames = true;
    // Also walk the folders whose names are not valid UTF-8 (through their
    // raw names): everything inside them is reported among `skipped`, since
    // no path here can name it either. `prune` applies to them as well.
    bool walkUnnamedFolders = false;
};

struct DirectoryWalkResult {
    std::vector<WalkEntry> entries;
    // Folders below the root that could not be read; the walk goes on without them.
    std::vector<FileError> errors;
    // Items left out because their names are not valid UTF-8, so that no
    // path here can name them: their names show U+FFFD for the bytes that
    // are not, and nothing inside such a folder is walked unless the options
    // ask for it. The stamp is empty when the item could not be read.
    std::vector<WalkEntry> skipped;
};

// Lists a folder tree depth first, each folder's items before the next
// sibling, names ordered by code point (the bytes of their UTF-8 form), so
// the order is the same on every run and machine. Symbolic links are listed
// as themselves and never followed.
class DirectoryWalker {
public:
    static std::expected<DirectoryWalkResult, FileError> walk(
        const QString& root, const DirectoryWalkOptions& options = {});
    static std::expected<DirectoryWalkResult, FileError> walkAt(
        int dirFd, const DirectoryWalkOptions& options = {}, const QString& pathForErrors = {});
};

} // namespace velmora
