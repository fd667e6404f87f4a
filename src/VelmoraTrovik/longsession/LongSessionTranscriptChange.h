#pragma once

#include <QString>

namespace velmora {

// What changed in the transcript, announced with it so a view appends the
// new text instead of reading the whole transcript again.
struct LongSessionTranscriptChange {
    // The text added at the end of rawText() since the last announcement;
    // empty when the text did not grow (only the preview line or the edit
    // state changed) or when it was replaced.
    QString appendedText;
    // The transcript was laid out anew (loaded, edited, cleared): read
    // rawText() afresh.
    bool replaced = false;

    bool operator==(const LongSessionTranscriptChange&) const = default;
};

} // namespace velmora
