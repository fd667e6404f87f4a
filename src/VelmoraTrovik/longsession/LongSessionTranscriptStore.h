#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velmora {

// The on-disk folder of one long session.
struct LongSessionTranscriptStore {
    // The session's "manifest.json".
    struct Manifest {
        // The record folder chosen for the session.
        std::optional<QString> recordFolderName {};

        bool operator==(const Manifest&) const = default;

        // Nothing when the bytes are no JSON object or a field has the wrong type.
        static std::optional<Manifest> decode(const QByteArray& data);
    };

    static QString manifestFileName() { return QStringLiteral("manifest.json"); }
};

} // namespace velmora
