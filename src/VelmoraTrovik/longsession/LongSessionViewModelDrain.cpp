#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

void LongSessionViewModel::syncPublishedTranscript(const PublishedTranscriptAssembler::Document& document)
{
    // The screen may already be ahead of the store (a segment shown before
    // its record was written): a shorter document would take text away.
    if (document.text.isEmpty() || document.text == m_rawText
        || document.characterCount() < PublishedTranscriptAssembler::nonWhitespaceCharacterCount(m_rawText))
        return;
    const LongSessionRawPresentation presentation(document.text, false);
    m_rawText = presentation.rawText;
    m_formattedRawText = presentation.formattedRawText;
    m_transcriptBlocks = presentation.transcriptBlocks;
    Q_EMIT changed();
}

} // namespace velmora
