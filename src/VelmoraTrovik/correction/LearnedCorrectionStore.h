#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace velmora {

// The corrections the user taught by editing delivered text.
struct LearnedCorrectionStore {
    // One learned pair of a record folder (empty for none).
    struct Entry {
        QString folderName {};
        QString source {};
        QString replacement {};
        qint64 count = 0;
        QDateTime firstSeen {};
        QDateTime lastSeen {};
        QStringList contexts {};

        bool operator==(const Entry&) const = default;
    };
};

} // namespace velmora
