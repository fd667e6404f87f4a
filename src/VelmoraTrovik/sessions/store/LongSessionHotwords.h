#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace velmora {

class AppSettings;

// The record folder a long session's record lies in, or
// LongSessionRecordArchive::untrackedFolderMarker() when it has none.
using LongSessionHistoryFolderName = std::function<QString(const QString& sessionDirectory)>;

// The record folder a session is filed in: the archive's answer, or for a
// session the archive does not track (always, without `historyFolderName`)
// the folder its manifest names; the empty name when the manifest cannot be
// read or names none.
QString longSessionRecordFolderName(
    const QString& sessionDirectory, const LongSessionHistoryFolderName& historyFolderName);

// The enabled hotwords of the record folder the session is filed in, in
// profile order. A session the record archive does not track takes the
// folder its manifest names; without `historyFolderName` every session counts
// as untracked. No directory means the default folder.
QStringList longSessionHotwords(const AppSettings& settings, const std::optional<QString>& sessionDirectory,
    const LongSessionHistoryFolderName& historyFolderName);

} // namespace velmora
