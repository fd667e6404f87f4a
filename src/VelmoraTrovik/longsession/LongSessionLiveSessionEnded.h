#pragma once

#include <QString>
#include <QUuid>

namespace velmora {

// How a live session's close left it, as the live road tells the roads that
// listen once the close is done.
struct LongSessionLiveSessionEnded {
    enum class Outcome {
        // It held nothing and was put away.
        discarded,
        // Kept, every segment recognised.
        complete,
        // Kept with a segment not recognised.
        incomplete,
    };

    // The session's folder, cleaned; empty for a session without a store.
    QString directory;
    // The binding the session was recorded under; a later session has another.
    QUuid generation;
    // A continuation of a stored session rather than a new one.
    bool continuation = false;
    Outcome outcome = Outcome::discarded;
};

} // namespace velmora
