/*
 * Default ending of a use: it closes the session whatever the flag says.
 */
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionSession.h"

namespace velmora {

QCoro::Task<> ShortDictationPreparedRecognitionSession::finishRecognition(bool)
{
    co_await shutdownAndWaitForExit();
}

} // namespace velmora
