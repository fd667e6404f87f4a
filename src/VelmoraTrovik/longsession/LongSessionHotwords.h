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

// The enabled hotwords of the record folder the session is filed in, in
// profile order. A session the record archive does not track takes the
// folder its manifest names; without `historyFolderName` every session counts
// as untracked. No directory means the default folder.
QStringList longSessionHotwords(const AppSettings& settings, const std::optional<QString>& sessionDirectory,
    const LongSessionHistoryFolderName& historyFolderName);

} // namespace velmora
