#pragma once

#include "VelmoraBase/core/AppLanguage.h"

#include <QString>

namespace velmora {

class Error;

// The kinds of microphone start failure, each with one short, actionable
// message per interface language.
enum class StartFailureCategory {
    invalidElement,
    cannotDoInCurrentContext,
    formatUnreadable,
    noDevice,
    permission,
    timeoutWaiting,
    unknownHardware,
};

namespace StartFailureCategories {

// First matching token rule over the lower-cased text; unknownHardware when
// none matches.
StartFailureCategory classifyDetail(const QString& detail);
// A TrovikError by its case (audioSessionFailed by its detail), anything
// else by its English message. The PulseAudio capture has no numeric status
// codes to read, so none are mapped.
StartFailureCategory classify(const Error& error);

QString userMessage(StartFailureCategory category, AppLanguage language);

} // namespace StartFailureCategories

} // namespace velmora
