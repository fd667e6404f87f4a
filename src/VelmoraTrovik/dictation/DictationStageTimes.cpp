#include "VelmoraTrovik/dictation/DictationStageTimes.h"

namespace velmora {

QString toString(DictationStage stage)
{
    switch (stage) {
    case DictationStage::stopKey:
        return QStringLiteral("stopKey");
    case DictationStage::captureClosed:
        return QStringLiteral("captureClosed");
    case DictationStage::audioFileComplete:
        return QStringLiteral("audioFileComplete");
    case DictationStage::liveSessionStopped:
        return QStringLiteral("liveSessionStopped");
    case DictationStage::recognitionStarted:
        return QStringLiteral("recognitionStarted");
    case DictationStage::recognitionAnswered:
        return QStringLiteral("recognitionAnswered");
    case DictationStage::correctionDone:
        return QStringLiteral("correctionDone");
    case DictationStage::pasteTargetResolved:
        return QStringLiteral("pasteTargetResolved");
    case DictationStage::keystrokePosted:
        return QStringLiteral("keystrokePosted");
    case DictationStage::pasteVerified:
        return QStringLiteral("pasteVerified");
    }
    return QStringLiteral("unknown");
}

QString toString(DictationStartStage stage)
{
    switch (stage) {
    case DictationStartStage::startKey:
        return QStringLiteral("startKey");
    case DictationStartStage::microphoneStarted:
        return QStringLiteral("microphoneStarted");
    case DictationStartStage::firstAudio:
        return QStringLiteral("firstAudio");
    case DictationStartStage::captureReady:
        return QStringLiteral("captureReady");
    case DictationStartStage::correctionFrozen:
        return QStringLiteral("correctionFrozen");
    }
    return QStringLiteral("unknown");
}

} // namespace velmora
