#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace velmora {

struct LongSessionManifest;

// What the end of a live recording finds on disk and on screen.
struct LongSessionLiveSessionEnd {
    qint64 diskChars = 0;
    qint64 chars = 0;
    // Segments still unwritten, no manifest, or a segment not recognised.
    bool unfinished = false;
    // The first segment that was not recognised, and its error.
    bool unrecognised = false;
    std::optional<QString> unrecognisedError;

    // From the stored manifest (none when it could not be read), the
    // characters on screen and whether records still wait for their store.
    static LongSessionLiveSessionEnd measure(
        const std::optional<LongSessionManifest>& manifest, qint64 uiChars, bool persistsPending);
};

} // namespace velmora
