#include "VelmoraTrovik/longsession/LongSessionSessionBinding.h"

#include "VelmoraTrovik/sessions/store/PublishedTranscriptAssembler.h"

namespace velmora {

const QString& LongSessionSessionBinding::appendToContinuation(const QString& piece)
{
    PublishedTranscriptAssembler::appendPublishedPiece(piece, m_continuationAppendedText);
    return m_continuationAppendedText;
}

} // namespace velmora
