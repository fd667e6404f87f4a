#pragma once

#include <QString>

namespace velmora {

// Where finished long sessions are filed as records.
struct LongSessionRecordArchive {
    // The folder name reported for a session that has no tracked record:
    // U+FFFC followed by "untracked", which no real folder name can be.
    static QString untrackedFolderMarker() { return QStringLiteral("\uFFFCuntracked"); }
};

} // namespace velmora
