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

    // One recognised segment of the session, by the fields read so far.
    struct SegmentRecord {
        int index = 0;
        // "pending", "completed", "empty", "failed" or "unresolvedLanguage".
        QString status;
        // For example "decoder_loop_discarded", or "engine_empty_input_detected=…".
        std::optional<QString> error {};
        // The segment's range in the source audio, in seconds.
        std::optional<double> startSec {};
        std::optional<double> endSec {};

        bool operator==(const SegmentRecord&) const = default;
    };

    static QString manifestFileName() { return QStringLiteral("manifest.json"); }
};

} // namespace velmora
