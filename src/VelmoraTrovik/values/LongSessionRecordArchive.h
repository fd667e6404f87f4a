#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace velmora {

// Where finished long sessions are filed as records.
struct LongSessionRecordArchive {
    // The folder name reported for a session that has no tracked record:
    // U+FFFC followed by "untracked", which no real folder name can be.
    static QString untrackedFolderMarker() { return QStringLiteral("\uFFFCuntracked"); }

    // Names that are never record folders: the default areas and the
    // short-record archives.
    static const QStringList& reservedDirectoryNames();

    // The folder name with every run of white space and line breaks made one
    // space and trimmed; nothing when absent, empty, over 60 characters, "."
    // or "..", hidden (leading "."), reserved (in any letter case), or holding
    // "/", "\", ":" or a control character.
    static std::optional<QString> normalizedConfiguredFolderName(const std::optional<QString>& name);
};

} // namespace velmora
