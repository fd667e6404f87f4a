#pragma once

#include "VelmoraBase/concurrency/OrderedMutex.h"

#include <QString>
#include <QStringList>
#include <QStringView>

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

    // The upper-case UUID of a record text's identity comment
    // ("<!-- velmora-session: UUID -->"), when it is the one line carrying
    // the marker and only blank lines follow it; none otherwise, and none
    // above 20,000,000 UTF-8 bytes. Pure text, so day files and long-session
    // records recognise their identity the same way.
    static std::optional<QString> sessionIdentity(QStringView text);

    // "Velmora Records" in the XDG desktop folder; none when the desktop
    // reports no folder. Creates nothing.
    static std::optional<QString> legacyDesktopBaseDirectory();

    // Held while either archive's files are reorganised as a whole; taken
    // before ShortRecordArchive's operation lock, never after it.
    static OrderedMutex& synchronizationLock();
};

} // namespace velmora
