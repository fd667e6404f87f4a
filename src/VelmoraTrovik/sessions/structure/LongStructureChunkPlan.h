#pragma once

#include <QtGlobal>

namespace velmora {

// The budget of one clean-up request: how many characters (user-perceived)
// of transcript a chunk may hold, how many output tokens it may ask for, the
// context window a local model runs with and the ceiling of its time-out. A
// plain value; any thread.
struct LongStructureChunkPlan {
    qint64 maxChunkChars = 0;
    qint64 maxOutputTokens = 0;
    qint64 numCtx = 0;
    double timeoutCapSeconds = 0;

    bool operator==(const LongStructureChunkPlan&) const = default;

    // The plan with an output budget scaled by `factor` within the room the
    // context leaves after the input (at least 256 tokens); never lower than
    // the current budget. The other fields are kept.
    LongStructureChunkPlan withRaisedOutput(double factor) const;
};

} // namespace velmora
