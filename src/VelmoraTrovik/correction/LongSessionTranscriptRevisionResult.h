#pragma once

#include "VelmoraTrovik/correction/LongSessionTranscriptRevisionEdit.h"

#include <QList>
#include <QString>

namespace velmora {

// One text through the transcript revision: the revised text, every edit
// made on the way, and the text the projection was given. Also known as
// LongSessionTranscriptRevisionPipeline::Result.
struct LongSessionTranscriptRevisionResult {
    QString text;
    QList<LongSessionTranscriptRevisionEdit> edits;
    // The text the projection was given.
    QString sourceText;

    bool operator==(const LongSessionTranscriptRevisionResult&) const = default;
};

} // namespace velmora
