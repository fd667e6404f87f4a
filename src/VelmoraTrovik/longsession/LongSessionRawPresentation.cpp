/*
 * Turns one raw transcript into its shown text and its list of paragraphs, all inside the
 * constructor.
 */
#include "VelmoraTrovik/longsession/LongSessionRawPresentation.h"

#include "VelmoraBase/text/TextTrimming.h"
#include "VelmoraTrovik/sessions/store/LongSessionRawFormatter.h"

namespace velmora {

LongSessionRawPresentation::LongSessionRawPresentation(QString raw, bool preservesLayout)
    : rawText(std::move(raw))
    , formattedRawText(preservesLayout ? rawText : LongSessionRawFormatter::formatParagraphs(rawText))
    , preservesUserLayout(preservesLayout)
{
    // Four line breaks in a row, as in "a\n\n\n\nb", give an empty middle piece, which is dropped,
    // leaving two blocks.
    for (const QStringView piece : QStringView(formattedRawText).split(u"\n\n")) {
        QString block = TextTrimming::trimmedWhitespacesAndNewlines(piece);
        if (!block.isEmpty())
            transcriptBlocks.append(std::move(block));
    }
}

} // namespace velmora
