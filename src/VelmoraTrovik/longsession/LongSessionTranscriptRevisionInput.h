#pragma once

#include "VelmoraTrovik/correction/UserLearnedCorrectionReviser.h"

#include <QList>
#include <QStringList>

namespace velmora {

// What a session's frozen recognition glossary is built from.
struct LongSessionTranscriptRevisionInput {
    QStringList terms;
    QList<UserLearnedCorrectionReviser::Rule> correctionRules;
    // The session was frozen under the legacy revision policy.
    bool legacy = false;

    bool operator==(const LongSessionTranscriptRevisionInput&) const = default;
};

} // namespace velmora
