#pragma once

#include "VelmoraBase/core/Error.h"
#include "VelmoraBase/files/AtomicFaultHook.h"

#include <QString>

namespace velmora {

// The audio a live segment keeps in its session folder when its recognition
// did not succeed (or was cut off by a crash), so that it can be recognised
// again: "segments/live_<index>.wav", at the recognisers' own input format
// (16 kHz mono 16-bit), a sixth of the capture's 48 kHz float, so an hour of
// failed segments stays near 115 MB. Every reader of segment files reads it.
struct LongSessionKeptSegmentAudio {
    static constexpr int kSampleRate = 16000;

    // How the names of the live segment writer's files begin; a journal
    // settles only files named so.
    static QString liveSegmentFilePrefix() { return QStringLiteral("velmora-long-"); }

    static QString path(const QString& sessionDirectory, int index);

    // Writes the audio of the segment file as a new file at `target` (which
    // must not exist yet); fails when the segment cannot be read (code 1 of
    // kErrorDomain) or the file cannot be written (the file error, a full
    // disk among them). `faultHook` (tests) is asked at every step of the
    // write.
    static Result<void> write(
        const QString& segmentPath, const QString& target, const AtomicFaultHook& faultHook = {});

    static inline const QString kErrorDomain = QStringLiteral("Velmora.KeptSegmentAudio");
};

} // namespace velmora
