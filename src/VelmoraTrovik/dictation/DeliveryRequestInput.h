#pragma once

#include "VelmoraTrovik/correction/ContextualCorrectionSession.h"
#include "VelmoraTrovik/dictation/ShortDictationCorrectionSnapshotResolver.h"
#include "VelmoraTrovik/values/PostDictationAction.h"
#include "VelmoraTrovik/recognition/DeliveryDecision.h"
#include "VelmoraTrovik/recognition/ShortDictationPreparedRecognitionSession.h"
#include "VelmoraTrovik/recognition/ShortDictationRecognizer.h"
#include "VelmoraTrovik/settings/RecognitionLanguage.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velmora {

class ShortDictationIncrementalRecognition;

// Everything a stopped dictation hands to its final recognition. The stop
// fills it once; the prepared session and the incremental recognition change
// owner with it (the coordinator forgets them at the stop).
struct DeliveryRequestInput {
    // The dictation's diagnostic sample folder; none when no sample session is open.
    std::optional<QString> sampleDirectory;
    // The sample session identifier recorded for that folder.
    std::optional<QString> sessionID;
    // The recogniser armed for the dictation (or resolved from the settings).
    RecognizerPtr recognizer;
    // The recognition language read with it: the recognised text is put into
    // its Chinese script before it becomes the dictation's text.
    RecognitionLanguage recognitionLanguage = RecognitionLanguage::automatic;
    // The live transcript at the stop, trimmed.
    QString frozenStreaming;
    // Which live text a fallback delivers: appleFinal or appleLatestPartial.
    DeliverySource appleFallbackSource = DeliverySource::appleLatestPartial;
    // Recorded duration, seconds.
    double duration = 0;
    // The session audio file closed at the stop; none when nothing was written.
    std::optional<QString> audioFileURL;
    PostDictationAction postDictationAction = PostDictationAction::pasteRaw;
    // Monotonic seconds when the stop began; the raw-delivery wait counts from it.
    double rawDeliveryWaitStartedAt = 0;
    PreparedSessionPtr preparedRecognitionSession;
    // Whether the prepared session was ready right after the audio closed;
    // none without a prepared session.
    std::optional<bool> preparedReadyAtAudioClose;
    // Carried unchanged with the request.
    std::optional<ContextualCorrectionSession> contextualCorrection;
    std::optional<ShortDictationCorrectionSnapshotResolver::Snapshot> folderCorrection;
    QStringList recognitionPhrases;
    bool keepPreparedWarm = false;
    // Its capture is already stopped.
    std::shared_ptr<ShortDictationIncrementalRecognition> incrementalRecognition;
};

} // namespace velmora
