#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

void LongSessionViewModel::syncPublishedTranscript(const PublishedTranscriptAssembler::Document& document)
{
    // The screen may already be ahead of the store (a segment shown before
    // its record was written): a shorter document would take text away.
    if (document.text.isEmpty() || document.text == m_rawText
        || document.characterCount() < PublishedTranscriptAssembler::nonWhitespaceCharacterCount(m_rawText))
        return;
    showTranscript(LongSessionRawPresentation(document.text, false));
}

} // namespace velmora
