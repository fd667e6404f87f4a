// The screen state of stored sessions: whether the session that can be
// resumed still keeps its source audio.

#include "VelmoraTrovik/longsession/LongSessionViewModel.h"

namespace velmora {

void LongSessionViewModel::refreshSourceAudioAvailability()
{
    const bool available = m_resumableSessionDirectory
        && LongSessionTranscriptStore::findSourceAudioURL(*m_resumableSessionDirectory).has_value();
    assign(m_hasSourceAudioFile, available, Property::hasSourceAudioFile);
}

} // namespace velmora
