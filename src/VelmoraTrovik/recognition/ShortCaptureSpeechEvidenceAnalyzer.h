#pragma once

#include "VelmoraTrovik/recognition/ShortCaptureSpeechEvidence.h"

#include <QCoro/QCoroTask>

#include <vector>

namespace velmora {

// Decides from the 20 ms frame levels of a recorded file whether a capture is
// confirmed silence. Stateless; never fails (an unreadable file gives the
// `unavailable` verdict, which callers treat like `notSilent`).
class ShortCaptureSpeechEvidenceAnalyzer {
public:
    // Reads the file on a worker thread; does not observe cancellation.
    static QCoro::Task<ShortCaptureSpeechEvidence> analyze(QString audioPath);
    static ShortCaptureSpeechEvidence analyzeSynchronously(const QString& audioPath);
    static ShortCaptureSpeechEvidence classify(float integratedRMSDBFS,
        const std::vector<float>& frameRMSDBFS, double frameDuration, std::optional<double> duration);
};

} // namespace velmora
