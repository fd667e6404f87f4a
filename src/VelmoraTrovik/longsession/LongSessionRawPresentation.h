#pragma once

#include <QString>
#include <QStringList>

namespace velmora {

// A whole raw transcript as it is shown: the stored text, the text to show
// and its paragraphs. Built in one piece when a past session opens and when
// a file transcription resumes or finishes. A plain value; may be built on
// any thread.
struct LongSessionRawPresentation {
    // `formattedRawText` is `rawText` itself when `preservesUserLayout` (the
    // user edited the raw text, so their own lines are shown), else its
    // paragraph form. `transcriptBlocks` are its pieces between "\n\n",
    // trimmed of white space and line breaks, empty ones left out.
    LongSessionRawPresentation(QString rawText, bool preservesUserLayout);

    QString rawText;
    QString formattedRawText;
    QStringList transcriptBlocks;
    bool preservesUserLayout = false;

    bool operator==(const LongSessionRawPresentation&) const = default;
};

} // namespace velmora
